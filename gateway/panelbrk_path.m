function varargout = panelbrk_path(varargin)
%PANELBRK_PATH Break paths of a panel regression along a list of penalty levels, solved to a
%   certified accuracy, or by panelbrk's own sweeps.
%
%   [Theta, info] = panelbrk_path(y, X, W, lambdas, w)
%   [Theta, info] = panelbrk_path(y, X, W, [], w)        the module makes the lambda grid
%   [Theta, info] = panelbrk_path(y, X, W, lambdas, w, Name, Value, ...)
%
%   Minimises, for every penalty level lambda in lambdas, the objective of panelbrk,
%
%     Q(Theta) = 1/(2*M*T) * sum_t (y_t - X_t*beta_t)' * W * (y_t - X_t*beta_t)
%                + lambda * sum_{j=1..T-1} w(j) * norm(Theta(j+1,:)),
%
%   beta_t = sum(Theta(1:t,:), 1), reading the data once for the whole list. By default the
%   certified solver returns the minimiser to a stated accuracy and proves it (see info);
%   Method 'sweeps' runs panelbrk's sweeps instead, bit for bit.
%
%   Inputs (all real, full double arrays, finite; W may be sparse):
%     y        M*T x 1 (or 1 x M*T) responses, stacked unit by unit as for panelbrk.
%     X        M*T x K regressors, rows stacked the same way.
%     W        M x M weights between the units of one period, or [] for the identity (no
%              M x M matrix is formed). A sparse W is read in its stored entries (tables in
%              O(nnz(W)*T*K + M*T*K^2); the sweeps give full(W)'s bits, the certified solver
%              agrees to rounding). A non-symmetric W is used as (W + W')/2, which leaves
%              Q unchanged; the certified solver needs that part positive semidefinite.
%     lambdas  vector of L penalty levels >= 0, solved in the order given (a decreasing list
%              makes each warm start closest to its answer); or [] for the grid the module
%              makes, as MATLAB's lasso does: NumLambda levels from lambdaMax (where no break
%              survives) down to LambdaRatio*lambdaMax, evenly spaced in log10, i.e.
%              lambdaMax * 10.^linspace(0, log10(LambdaRatio), NumLambda). info.lambda holds
%              them and info.lambdaMax their start, each computed once.
%     w        (T-1) x 1 column of break weights >= 0, as for panelbrk (zeros(0, 1) when T = 1).
%
%   Options (names in any letter case; an option given twice takes its last value). Every
%   default below is the libraries' own, written once in their settings:
%     'Method'         'certified' (default) or 'sweeps'.
%     'Theta0'         T x K start of the first lambda (of every lambda without warm starts);
%                      default zeros(T, K).
%     'Tol'            >= 0. certified: the relative KKT tolerance a point must meet to count
%                      as converged (default 1e-10). sweeps: panelbrk's tol (default 1e-8).
%     'MaxIterations'  certified only: outer rounds allowed per lambda, a whole number >= 1
%                      or Inf (default 1000).
%     'MaxSweeps'      sweeps only: panelbrk's maxSweeps per lambda, a whole number >= 1 or
%                      Inf (default 1e5).
%     'WarmStart'      true (or 1): lambda l starts from the result of lambda l-1. Default
%                      true for certified, false for sweeps. With sweeps, true is exactly the
%                      chain of calls
%                        Theta(:,:,l) = panelbrk(y, X, W, lambdas(l), Theta(:,:,l-1), ...
%                                                w, Tol, MaxSweeps)
%                      and false is panelbrk(y, X, W, lambdas(l), Theta0, w, Tol, MaxSweeps)
%                      for every l, bit for bit (with W = [] as eye(M)).
%     'Threads'        the most threads to use; 0 (default) for automatic, and never more
%                      than the CPUs the process may run on (its affinity mask, as taskset
%                      sets it, and a container's CPU quota; a larger count, even Inf, gets
%                      those). Without it, the environment variable PANELBRK_NUM_THREADS, if a
%                      positive integer, caps the threads of panelbrk and panelbrk_path; useful
%                      when many MATLAB or Octave workers share one machine. Results do not
%                      depend on it.
%     'NumLambda'      with lambdas = []: the number of levels of the grid, a whole number
%                      >= 1 (default 40).
%     'LambdaRatio'    with lambdas = []: the smallest level over lambdaMax, 0 < r < 1
%                      (default 1e-3).
%     'MaxBreaks'      the path stops after the first level (in the order solved) whose
%                      solution has more than this many breaks, as lasso's DFmax; a whole
%                      number >= 0 or Inf (default Inf). Theta and every per-lambda field of
%                      info then hold the levels solved, that one included.
%     'Observed'       an unbalanced panel: an M x T full logical matrix, true where unit i is
%                      observed in period t (default: every pair). The rows of the pairs
%                      marked false are read as zeros whatever they hold (NaN and Inf
%                      included; y and X must be finite at the observed pairs), so each
%                      period's sums run over its observed units, weighted by W(obs, obs),
%                      and Q's 1/(2*M*T) becomes 1/(2*N), N = nnz(Observed) (so lambdaMax,
%                      info.lambda of the grid, objective and gap are those of this Q; kkt's
%                      data terms are over N too). The path is then, bit for bit, that of the
%                      zero-filled y and X without 'Observed' at the levels lambdas*N/(M*T):
%                      the rows are zeroed in a copy only when some row not observed is not
%                      zero already (the toolbox passes zeros, so it makes no copy).
%     'Constant'       certified only: coefficients that are the same in every period, as
%                      column numbers of X or a logical 1 x K mask (default none; [] is none).
%                      Q is minimised with no change allowed in those columns: rows 2..T of
%                      Theta are exactly zero there, row 1 carries their one value, and the
%                      penalty of row j+1 is w(j)*norm(Theta(j+1,breaking)) over the other
%                      columns. kkt, gap, distance and lambdaMax are then those of this
%                      restricted problem (rows 2..T's conditions on the breaking columns;
%                      kkt's scale the gradient norm there at the fit without breaks).
%                      Theta0's entries in those columns of rows 2..T are ignored. A column
%                      may be named once, and at least one must be left to break.
%   With Tol 0 and no limit (MaxIterations or MaxSweeps Inf) a level still ends: the certified
%   solver stops when 3 rounds in a row lower neither Q nor the KKT residual, the sweeps when
%   1000 sweeps in a row lower neither Q nor their change; info.stalled says so.
%   Ctrl-C stops a call between rounds or sweeps with panelbrk:interrupted; nothing is kept.
%
%   Outputs:
%     Theta    T x K x L: Theta(:,:,l) holds the increments for lambdas(l), laid out as
%              panelbrk's result (row 1 the coefficients of period 1, row t+1 the change from
%              period t to t+1).
%     info     scalar struct. Per lambda, 1 x L rows (as MATLAB's lasso FitInfo):
%       lambda      the penalty levels.
%       converged   logical. certified: kkt <= Tol. sweeps: the last sweep moved Theta by no
%                   more than Tol before MaxSweeps ran out (panelbrk cannot tell you this).
%       stalled     logical: the level stopped short of Tol because no more progress came
%                   (rounds or sweeps stopped lowering Q and the KKT residual or the change).
%                   Rounding, not a limit, bounds its accuracy.
%       kkt         relative KKT residual: the largest distance of 0 from the subgradient of Q
%                   at a row of Theta, over all rows, relative to the largest gradient norm of
%                   rows 2..T at the fit without breaks, a scale set by the residuals (so a
%                   level shift of y, which an intercept absorbs, leaves it unchanged). Zero at
%                   the exact minimiser.
%       gap         bound on Q(Theta) - min Q from a dual point; Inf where none is finite.
%       distance    bound on norm(Theta - Theta*, 'fro'); NaN where Q is not strongly convex
%                   (a singular period Gram, e.g. M < K), so that no bound exists.
%       objective   Q(Theta).
%       iterations  certified: outer rounds; sweeps: sweeps run.
%       breaks      number of non-zero rows among 2..T of Theta(:,:,l).
%       sweeps      (Method 'sweeps' only) sweeps run, as iterations.
%     For Method 'sweeps', kkt, gap, distance and objective certify the sweeps' results
%     against Q in the same way, so they show how far from the minimiser the sweeps stopped
%     (NaN for a W whose quadratic part is not convex). With a non-symmetric W the sweeps use
%     X_t'*W*y_t, not its symmetrised form, and so approach another point than Q's minimiser.
%     Once:
%       lambdaMax        the smallest lambda at which no break survives (every row 2..T of
%                        the minimiser zero), computed exactly from the data; NaN for sweeps
%                        on a W whose quadratic part is not convex.
%       method           'certified' or 'sweeps'.
%       weightStructure  what the data pass found W to be: 'identity', 'diagonal',
%                        'symmetric' or 'nonSymmetric'.
%
%   Which method:
%     'certified'  for estimation: the minimiser of Q itself, with a certificate, far faster
%                  than the sweeps and the same on any number of threads.
%     'sweeps'     to reproduce panelbrk's results exactly (published numbers, old scripts).
%                  Their Tol bounds the last step, not the error: the result can lie well
%                  away from the minimiser, and the breaks found can differ.
%
%   Warnings (identifier: what happened; each is raised whether or not info is requested, is
%   turned off by warning('off', identifier), and changes no result):
%     panelbrk:notConverged  some lambda did not converge within its limit (MaxIterations or
%                            MaxSweeps); the message names the first and how far it was off,
%                            or that the sweeps diverge and why.
%     panelbrk:notSymmetric  sweeps only: W differs from W' by more than 1e-10 of its largest
%                            entry; the sweeps then approach another point than Q's minimiser.
%                            (The certified solver uses (W + W')/2 and says nothing.)
%     panelbrk:nonFinite     Theta holds NaN or Inf from finite data; the message names the
%                            cause found in the periods' moments: W zero, indefinite or singular
%                            along the regressors, collinear regressors, or data that overflow
%                            or underflow (with what to rescale).
%
%   Errors (identifier: cause), each raised before any result is made:
%     panelbrk:tooFewInputs    fewer than five inputs.
%     panelbrk:tooManyOutputs  more than two outputs requested.
%     panelbrk:notRealDouble   an input is not a real full double array (the message names
%                              the class and what to pass, e.g. double(W) for a logical W).
%     panelbrk:wNotColumn      w is not a column vector.
%     panelbrk:notMatrix       X or W has more than two dimensions.
%     panelbrk:notVector       y or lambdas is a matrix or N-D array rather than a vector.
%     panelbrk:nameValuePair   options not in name-value pairs, or a name not a char vector.
%     panelbrk:unknownOption   an option name not listed above (one longer than any option's
%                              is named by its position and length).
%     panelbrk:invalidOption   an option value of the wrong type or range, a limit given to
%                              the method it does not apply to, NumLambda or LambdaRatio
%                              with lambdas given, an Observed that marks no pair, or a
%                              Constant naming a column not in X, one twice, or all of
%                              them (or given with Method 'sweeps').
%     panelbrk:sizeMismatch    rows of X not a multiple of T; y without M*T elements; W neither
%                              M x M nor []; Theta0 not T x K; Observed not M x T.
%     panelbrk:tooLarge        a size beyond what the solvers take (as for panelbrk, and
%                              T*K*L must be addressable).
%     panelbrk:nonFinite       NaN or Inf in y, X, W, lambdas, w or Theta0 (the message names
%                              the first element); with Observed, in y or X at an observed
%                              pair only.
%     panelbrk:negative        a negative penalty level or break weight.
%     panelbrk:notConvex       certified (or sweeps with lambdas = []): W makes a period's
%                              Gram X_t'*W*X_t indefinite, so Q has no minimiser (nor
%                              lambdaMax); use a positive semidefinite W.
%     panelbrk:overflow        the weighted moments of finite data overflow: rescale y and X.
%     panelbrk:interrupted     Ctrl-C during the call; no result was produced.
%     panelbrk:outOfMemory     the working storage could not be allocated.
%     panelbrk:internalError   a solver failed in an unexpected way.
%     panelbrk:notBuilt        this help file was found but the compiled module was not.
%
%   Example (a certified path over 20 levels from lambdaMax down to lambdaMax/1000):
%     [Theta, info] = panelbrk_path(y, X, [], [], w, 'NumLambda', 20);
%     all(info.converged)
%     info.lambda(1) == info.lambdaMax
%   and the same path with the coefficient of X's first column (say an intercept) held
%   constant, only the others allowed to break:
%     [Theta, info] = panelbrk_path(y, X, [], [], w, 'NumLambda', 20, 'Constant', 1);
%     all(all(Theta(2:end, 1, :) == 0))
%
%   See also panelbrk.

  % The compiled module beside this file takes precedence over it; this body runs only
  % when the module is missing.
  error('panelbrk:notBuilt', ...
        ['panelbrk_path is not built: run make.m from the project root, or build with CMake, ', ...
         'and add the folder holding the compiled module to the path.']);
end
