function varargout = panelbrk(varargin)
%PANELBRK Panel regression with structural breaks: estimate a coefficient path by group-penalised
%   block coordinate descent.
%
%   Theta = panelbrk(y, X, W, lambda, Theta0, w, tol, maxSweeps)
%
%   For a panel of M units observed over T periods with K regressors, estimates coefficients
%   beta_t (one K-vector per period t) that change only at a few periods. Every change is
%   shrunk by a weighted group (Euclidean-norm) penalty, so it comes out exactly zero unless the
%   data pull on it harder than its threshold lambda*w(j); the periods with non-zero changes are
%   the breaks. The objective minimised, sweep by sweep, is
%
%     1/(2*M*T) * sum_t (y_t - X_t*beta_t)' * W * (y_t - X_t*beta_t)
%         + lambda * sum_{j=1..T-1} w(j) * norm(Theta(j+1,:))
%
%   where y_t and X_t are the M responses and the M x K regressors of period t.
%
%   Inputs (all real, full double arrays):
%     y          M*T x 1 (or 1 x M*T) responses, stacked unit by unit: all T periods of unit 1,
%                then all periods of unit 2, and so on. Element (i-1)*T + t is unit i, period t.
%     X          M*T x K regressors, rows stacked the same way as y.
%     W          M x M weight matrix between the units of one period, symmetric
%                (eye(M) for ordinary least squares), full or sparse: a sparse W costs
%                nnz(W)*T*K and gives the same bits as full(W).
%     lambda     scalar penalty level; larger values give fewer breaks.
%     Theta0     T x K starting values of Theta (zeros(T, K) is a good start).
%     w          (T-1) x 1 column of break weights: w(j) scales the penalty on the change from
%                period j to period j+1. T is taken as numel(w) + 1, so for T = 1 pass
%                zeros(0, 1). Zero weights leave a change unpenalised.
%     tol        scalar: sweeps stop when the whole of Theta moves by no more than tol
%                (Euclidean norm); also the relative tolerance of every line search. With
%                tol >= 1 no sweep runs and Theta is all zero.
%     maxSweeps  scalar limit on the number of sweeps, compared as a real number. With Inf
%                and a tol the sweeps cannot meet (such as 0), they stop once 1000 sweeps in
%                a row lower neither the objective nor their change, and warn
%                (panelbrk:notConverged).
%   Inputs beyond the eighth are ignored.
%
%   Output:
%     Theta      T x K increments. Row 1 holds the coefficients of period 1; row t+1 (t >= 1)
%                holds the change of the coefficients from period t to period t+1.
%
%   The coefficient path and the breaks:
%     B = cumsum(Theta, 1);              % B(t,:) = coefficients of period t
%     changes = sqrt(sum(Theta(2:end,:) .^ 2, 2));
%     breaks = find(changes > 1e-6 * max(abs(B(:)))) + 1;
%                                        % first periods of the new regimes
%   The coefficients of each regime are B at its first period: B([1; breaks], :). The sweeps
%   leave changes of rounding size (1e-14 and so on) near the largest useful lambda, so a break
%   is a change that is large relative to the coefficients, not merely non-zero; panelbrk_breaks
%   chooses lambda and the breaks properly.
%
%   Warnings (identifier: what happened; each is turned off by warning('off', identifier), and
%   none changes the result):
%     panelbrk:notConverged  the sweeps reached maxSweeps while the last one still moved Theta
%                            by more than tol (not raised when tol < 0, which asks for exactly
%                            maxSweeps sweeps): raise maxSweeps or start nearer (Theta0).
%     panelbrk:notSymmetric  W differs from W' by more than 1e-10 of its largest entry. The
%                            sweeps assume a symmetric W; the objective depends only on
%                            (W + W')/2, so pass that.
%     panelbrk:nonFinite     Theta holds NaN or Inf, or a sweep moved it by NaN. The message
%                            names the first of y, X, W and Theta0 that holds NaN or Inf; with
%                            those finite, it names the cause it finds in the periods' moments:
%                            W zero, W indefinite or singular along the regressors (a centring
%                            W removes the intercept), a duplicated or all-zero regressor, data
%                            so large that the moments overflow or so small that they
%                            underflow (with what to rescale), else NaN in lambda or w; or no
%                            units at all (M = 0).
%   NaN and Inf still flow into Theta as they arise; M = 0 (no units: X with 0 rows, y empty,
%   W 0x0) is not an error.
%
%   Threads: the moment tables are spread over at most as many threads as the process has CPUs
%   (its affinity mask, as taskset sets it, and a container's CPU quota), or as the
%   environment variable PANELBRK_NUM_THREADS says when it is a positive integer (for
%   many MATLAB or Octave workers on one machine). The result does not depend on the count.
%
%   Errors (identifier: cause):
%     MATLAB:mxsetdimensions:minrhs  fewer than eight inputs.
%     MATLAB:mxsetdimensions:maxlhs  more than one output requested
%                                    ("Too many output arguments.").
%     panelbrk:notRealDouble  an input is not a real full double array (W may be sparse too)
%                             (complex, sparse, single, integer, logical, char, cell, struct,
%                             ...); the message
%                             names the class and what to pass instead (double(W), full(X)).
%     panelbrk:notScalar      lambda, tol or maxSweeps does not have exactly one element.
%     panelbrk:wNotColumn     w is not a column vector: more than one column (a row vector
%                             would silently mean T = 2), or one row and no column, or N-D.
%     panelbrk:notMatrix      X, W or Theta0 has more than two dimensions.
%     panelbrk:notVector      y is a matrix or N-D array rather than a vector.
%     panelbrk:sizeMismatch   rows of X not a multiple of T; y without M*T elements; W not
%                             M x M; Theta0 not T x K (M = rows(X)/T, K = columns of X). The
%                             message names w when W and Theta0 imply another T than w does.
%     panelbrk:tooLarge       a dimension or size exceeds what the estimator takes: T, M*T,
%                             K, T*K, K*K, T*K*K and M*K must not exceed 2^31-1.
%     panelbrk:outOfMemory    the estimator's working storage could not be allocated.
%     panelbrk:interrupted    Ctrl-C during the sweeps: the call stops between two sweeps,
%                             frees its work and returns nothing (a result never returned
%                             has no bits to keep).
%     panelbrk:internalError  the estimator failed in an unexpected way.
%     panelbrk:notBuilt       this help file was found but the compiled module was not: build
%                             it with make.m (or CMake) and put it on the path.
%
%   Example (one unit, two periods; the break of size 0.6 survives lambda = 0.1):
%     Theta = panelbrk([1; 2], [1; 1], 1, 0.1, zeros(2, 1), 1, 1e-10, 1e6)
%     % Theta = [1.2; 0.6]: beta = 1.2 in period 1 and 1.8 in period 2.

  % The compiled module beside this file takes precedence over it; this body runs only
  % when the module is missing.
  error('panelbrk:notBuilt', ...
        ['panelbrk is not built: run make.m from the project root, or build with CMake, ', ...
         'and add the folder holding the compiled module to the path.']);
end
