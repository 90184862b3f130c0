function varargout = panelbrk_segments(varargin)
%PANELBRK_SEGMENTS Exact least-squares break dates of a panel regression for every number of
%   breaks, by dynamic programming over segments of periods; with unit effects shared by all
%   regimes, by a best-first search with a proof (the 'effects' task below).
%
%   res = panelbrk_segments(y, X, W, T, maxBreaks, h)
%   res = panelbrk_segments(..., 'Dates', d, 'Partitions', P, 'Penalties', g, 'Threads', n, ...
%                           'Moments', res0.moments)
%
%   For the model y_it = x_it' * beta_r + e_it with one coefficient vector per regime r of
%   consecutive periods (no unit effects), finds for every m = 0..maxBreaks the partition of the
%   T periods into m+1 regimes of at least h periods with the least weighted sum of squared
%   residuals
%     SSR = sum_t (y_t - X_t*beta_r(t))' * W * (y_t - X_t*beta_r(t)),
%   exactly: the global minimum over all such partitions (Bai and Perron 2003, J. Appl.
%   Econometrics 18:1-22), in O(T^2 K^3 + maxBreaks T^2) operations after one pass over the data.
%   The SSRs are computed on the residuals of the pooled fit, so they are accurate to the
%   rounding of the residuals, not of y: a level shift of y absorbed by an intercept changes no
%   date.
%
%   Inputs (real full double arrays, finite):
%     y, X       M*T responses and M*T x K regressors, stacked unit by unit (all T periods of
%                unit 1 first), as for panelbrk_path.
%     W          M x M positive semidefinite weights between the units of a period, or [] for
%                the identity, full or sparse (read in its stored entries); a non-symmetric W
%                is used as (W + W')/2. A W with a negative diagonal entry or an indefinite
%                2 x 2 principal block is refused (panelbrk:notConvex).
%     T          the number of periods.
%     maxBreaks  the most breaks, a whole number from 0 to floor(T/h) - 1.
%     h          the fewest periods of a regime, 1..T.
%   Options:
%     'Dates'       increasing first periods (2..T) of regimes 2..m+1 whose SSR is wanted;
%                   every regime at least h periods.
%     'Partitions'  (T-1) x L matrix: column l marks the breaks of a partition (a non-zero in
%                   row j is a break at period j+1), of any regime lengths; for example
%                   squeeze(any(Theta(2:end,:,:) ~= 0, 2)) for the break sets of a path.
%     'Penalties'   g, the penalty of m = 0, 1, ..., numel(g)-1 breaks in a criterion
%                     C(m) = M*T*log(max(SSR_m, tieTolerance)) + g(m+1)
%                   (BIC and LWZ have this form; Inf rules an m out). Beyond maxBreaks, every m
%                   whose criterion could still be below the best found is searched too: m
%                   breaks give at least M*T*log(max(L_m, tieTolerance)) + g(m+1), L_m a lower
%                   bound on their SSR: ssrLowerBound, or V - lambda*m for a price lambda per
%                   break, V the least SSR + lambda*breaks over every partition (one pass of
%                   the programme, which bounds every m at once once the rows stop lowering
%                   the criterion). The least C over the m searched is then the least over
%                   every m < numel(g), and the m searched are about those the criterion needs
%                   (6 of 124 at T = 3200 with three breaks). At most floor(T/h) penalties.
%     'Threads'     the most threads; 0 (default) for automatic, as for panelbrk_path. The
%                   results are the same for every number of threads. The threads end with
%                   the call.
%     'Moments'     res0.moments of an earlier call on the same y, X, W and T: the call then
%                   takes its per-period moments instead of forming them again (the pass over
%                   the data, most of what a call costs), with the same results to the bit.
%                   Moments of another panel give that panel's results; moments no panel has
%                   (a negative diagonal entry of X_t'*W*X_t or a negative r_t'*W*r_t, a cross
%                   moment beyond what Cauchy-Schwarz allows, a negative tie tolerance) are
%                   refused (panelbrk:invalidOption). y, X and W are then not read (only their
%                   sizes are checked, and the moments' values: finite, (K*K+K+1) x (T+1) and
%                   consistent), so a NaN in them, or a W that is not positive semidefinite, is
%                   not looked for.
%
%   res, a struct with fields
%     numBreaks      R x 1: 0..R-1, R = max(maxBreaks + 1, numel(Penalties))
%     ssr            R x 1: the least SSR with that many breaks (Inf where no partition has
%                    regimes whose regressors are not collinear; NaN where m was not searched
%                    because it cannot win, see 'Penalties')
%     dates          R x (R-1): row m+1 holds the m dates (first periods of regimes 2..m+1) of
%                    that optimum, then NaN
%     tieTolerance   SSRs, and SSR differences, below this are rounding noise: a selection
%                    should count every SSR as at least this much (noise-free data then keeps
%                    its true breaks and constant y gets none)
%     ssrLowerBound  no partition with regimes of at least h periods has a smaller SSR: the
%                    larger of the sum over periods of each period's own SSR and (when maxBreaks
%                    > 0 or with 'Penalties') the least SSR of partitions into regimes of h to
%                    2h-1 periods, which refine every admissible partition
%     pooled         1 x K: the weighted least-squares fit without breaks (NaN if collinear)
%     unpenalised    T x K: each period's own fit (NaN in a period whose regressors are
%                    collinear)
%     datesSsr       with 'Dates': the SSR at those dates, and segmentSsr (1 x m+1) the SSR of
%                    each of their regimes
%     partitionSsr   with 'Partitions': L x 1, the SSR of each partition (Inf where a regime's
%                    regressors are collinear)
%     moments        (K*K+K+1) x (T+1): the per-period moments on the residuals of a fixed fit
%                    b0, for 'Moments' (column t: X_t'*W*X_t by columns, X_t'*W*r_t and
%                    r_t'*W*r_t; column T+1: b0, then tieTolerance)
%   A regime's regressors count as collinear when one column's squared distance from the span
%   of the others is at most 1e-12 of its squared norm (a test that no rescaling of a column
%   changes).
%
%   Errors: panelbrk:tooFewInputs, panelbrk:tooManyOutputs, panelbrk:notRealDouble,
%   panelbrk:notMatrix, panelbrk:notVector, panelbrk:notScalar, panelbrk:sizeMismatch,
%   panelbrk:tooLarge, panelbrk:nonFinite, panelbrk:invalidArgument (T, maxBreaks or h out of
%   range), panelbrk:tooManyBreaks (maxBreaks above floor(T/h) - 1),
%   panelbrk:datesOutOfRange, panelbrk:datesNotIncreasing, panelbrk:regimeTooShort ('Dates'),
%   panelbrk:nameValuePair, panelbrk:unknownOption, panelbrk:invalidOption,
%   panelbrk:notConvex (W with a negative diagonal entry or an indefinite 2 x 2 principal
%   block: a cheap test, which the toolbox's complete one precedes), panelbrk:overflow (moments
%   of the data beyond the largest double), panelbrk:outOfMemory (also before anything is made,
%   when the results and tables would not fit in the memory the process may take),
%   panelbrk:interrupted (Ctrl-C, polled between rows of the tables),
%   panelbrk:internalError, panelbrk:notBuilt.
%
%   Example:
%     res = panelbrk_segments(y, X, [], T, 5, 2);
%     [res.numBreaks, res.ssr]
%
%   With unit effects shared by all regimes:
%   res = panelbrk_segments('effects', moments, maxBreaks, h)
%   res = panelbrk_segments('effects', ..., 'Constant', c, 'Budget', n, 'SsrFloor', f, ...
%                           'Partitions', P, 'Threads', n)
%
%   For y_it = a_i + x_it' * beta_r + e_it, the effects a_i the same in every regime, finds for
%   every m = 0..min(maxBreaks, floor(T/h) - 1) the partition into regimes of at least h periods
%   with the least weighted SSR, with a proof. The shared effects couple the regimes, so the
%   SSR does not add up over segments; the search is best-first over partial partitions (the
%   regimes from some period to the end fixed), each bounded below by relaxations that do add
%   up: the effects free in each regime (a dynamic programme over segments), and the effects
%   and the coefficients held the same in every regime priced by the residuals of the best
%   partition found (a Lagrangian bound, tight at that partition; rebuilt when a better one is
%   found). Every candidate's SSR is exact: the effects are profiled out of the regimes' normal
%   equations by a rank-M update of the regime blocks, H = blockdiag(A_r) - C'*pinv(B)*C. The
%   search ends with a proof when no open bound is below the best SSR found (less 'SsrFloor'),
%   or at its budget, with the least open bound reported.
%   moments, a struct of the per-period moments (W_t period t's weights on its observed units,
%   D_t the diagonal of its observed units; with time effects, y and X concentrated):
%     A (K x K x T) X_t'*W_t*X_t, b (K x T) X_t'*W_t*y_t, q (1 x T) y_t'*W_t*y_t,
%     C (M x K x T) D_t*W_t*X_t, d (M x T) D_t*W_t*y_t, and the effects' normal matrix of each
%     period G_t = D_t*W_t*D_t in one of the forms effectDiagonal (M x T, its diagonals),
%     effectCommon (M x M, the same in every period) or effectPeriods (M x M x T).
%   Options:
%     'Constant'    K flags: coefficients the same in every regime (partial structural change).
%     'Budget'      the most exact SSRs the search of one m may take, default 200000.
%     'SsrFloor'    the proof closes within this of the best SSR (its rounding), default 0.
%     'Partitions'  as above: their exact SSRs, in partitionSsr.
%     'Threads'     as above; the numbers of breaks are searched in parallel.
%   res, a struct with fields
%     ssr            (maxBreaks+1) x 1: the least SSR found with m breaks (Inf: no partition's
%                    coefficients are identified)
%     dates          its dates, as above
%     lowerBound     no partition with m breaks has a smaller SSR (ssr where the proof closed)
%     examined       the exact SSRs the search of m took (partial and complete partitions)
%     exact          logical: the proof closed
%     finestBound    no admissible partition of any m has a smaller SSR (for the most breaks a
%                    criterion could choose): the fit with every period its own regime, or the
%                    programme over regimes of h to 2h-1 periods with their own effects
%     partitionSsr   with 'Partitions'
%   Errors as above (panelbrk:invalidOption for moments of the wrong form).
%
%   Cross-sectional dependence of residuals:
%   res = panelbrk_segments('cd', E)
%   res = panelbrk_segments('cd', E, observed)
%
%   Pesaran's CD statistic of the residuals E (M x T, units by periods; observed an M x T
%   logical of the pairs observed, whose other entries are not read):
%     CD = sqrt(1/P) * sum_{i<j} sqrt(T_ij) * rho_ij,
%   rho_ij the correlation of units i and j over their T_ij common periods (each unit's mean
%   over those periods out), P the pairs counted (those with 3 or more common periods and
%   neither unit constant there), standard normal without dependence (Pesaran 2004; 2015 for
%   the unbalanced form). A balanced panel takes the O(M T) form (period sums of the
%   standardised residuals), an unbalanced one the pairs, O(M^2 T). res: statistic, pValue
%   (two-sided normal), pairs, meanCorrelation. Errors: panelbrk:tooFewInputs,
%   panelbrk:tooManyInputs, panelbrk:tooManyOutputs, panelbrk:invalidOption (E not a real
%   double matrix, observed not a logical of its size), panelbrk:nonFinite (a NaN or Inf at an
%   observed pair).
%
%   See also panelbrk_breaks, panelbrk_path.

  % The compiled module beside this file takes precedence over it; this body runs only
  % when the module is missing.
  error('panelbrk:notBuilt', ...
        ['panelbrk_segments is not built: run make.m from the project root, or build with ', ...
         'CMake, and add the folder holding the compiled module to the path.']);
end
