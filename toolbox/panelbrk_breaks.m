function varargout = panelbrk_breaks(y, X, varargin)
%PANELBRK_BREAKS Date the common structural breaks of a panel regression, with regime
%   coefficients, their standard errors (clustered by unit, or as 'SE' chooses) and the whole
%   lambda path.
%
%   fit = panelbrk_breaks(y, X, T)
%   fit = panelbrk_breaks(y, X, 'Units', u, 'Periods', p)
%   fit = panelbrk_breaks(..., Name, Value)
%   panelbrk_breaks(...)            prints the summary (panelbrk_summary) instead
%
%   The model is y_it = x_it' * beta_t + e_it for units i = 1..M and periods t = 1..T, where the
%   K coefficients beta_t are constant within regimes and break at a few periods common to all
%   units. The breaks are estimated in two steps:
%     1. The adaptive group-fused-lasso path: for every lambda of a grid, the exact minimiser of
%          1/(2*N) * sum_t (y_t - X_t*beta_t)' * W * (y_t - X_t*beta_t)
%              + lambda * sum_{t=2..T} w(t-1) * norm(beta_t - beta_{t-1})
%        (panelbrk_path; N = M*T observations when balanced). The breaks at a lambda are the changes the solver leaves non-zero
%        (its zeros are exact). Each break set is refitted by least squares, one coefficient
%        vector per regime, and the lambda with the lowest criterion is recorded (fit.lambda,
%        fit.lassoBreaks, the penalised path in the plots); the model without breaks is always
%        a candidate.
%     2. The dates. Without unit effects they are exact: for every number of breaks m the
%        partition with the least weighted SSR over ALL partitions into regimes of at least
%        MinRegimeLength periods, by dynamic programming over segments (Bai and Perron 2003,
%        J. Appl. Econometrics 18:1-22; panelbrk_segments), and the breaks are those of the m
%        with the lowest criterion. That is the exact optimum of the criterion over every m the
%        panel allows, not only over the m searched: m is raised until no larger m can win,
%        since no partition fits better than the finest admissible one (regimes of h to 2h-1
%        periods, h = MinRegimeLength), nor, for any price lambda per break, better than V -
%        lambda*m, V the least SSR + lambda*breaks over every partition; so m breaks give a
%        criterion of at least N*log(SSRbound/N) + p(m)*log(N) (BIC; LWZ alike). The SSRs are
%        computed on the residuals of the pooled fit, accurate to the rounding of the residuals
%        (not of y), and SSRs that differ by rounding tie; ties go to fewer breaks, so
%        noise-free data keep their true breaks and a constant y has none.
%        With unit effects the regimes share the effects, the SSR does not add up over regimes
%        and no dynamic programme applies; the least SSR of every m is then found by an exact
%        search (panelbrk_segments' effects task): best-first over partial partitions, each
%        bounded below by relaxations (the effects free in each regime, a dynamic programme;
%        the effects priced by the residuals of the best partition found, a Lagrangian bound
%        that is tight there), each candidate's SSR exact (the effects profiled out by a
%        rank-M update of the regime blocks). The proof closes when no open bound is below the
%        best SSR found, to its rounding; a budget of 200,000 SSRs per m ends a search that
%        has not closed, and fit.byNumBreaks.exact is then false for that m, its lowerBound
%        the least SSR a partition with m breaks may still have. m is raised as without
%        effects, from the SSR of the model with every period its own regime. On panels of 46
%        units, T = 30 or 60, K = 3, every proof closed, in a median 3 and 9 ms
%        (bench/effects_search_study.m).
%   'NumBreaks', m gives the least-SSR partition with exactly m breaks instead (its row of
%   fit.byNumBreaks), 'Dates' the refit at given dates; fit.byNumBreaks holds the least-SSR
%   partition of every m searched, to choose again without a new fit; the chosen fit is its
%   own row.
%   The penalty is not scale-free, so the lasso path is computed with the regressors divided by
%   their standard deviations (a constant column by its value); every coefficient reported is
%   in the units of X. The refits, the SSR and the criterion use the same W as the path.
%
%   Data
%     y, X     N x 1 responses and N x K regressors (include a column of ones for an
%              intercept). With T, the rows are stacked unit by unit (all T periods of unit 1,
%              then unit 2, ...), N = M*T; nothing can check that order (rows sorted by period
%              are taken as stacked and give wrong breaks without an error), so pass 'Units'
%              and 'Periods' whenever the rows come otherwise. With 'Units' and 'Periods' (numeric vectors or cell
%              arrays of strings, one identifier per row), the rows may come in any order; they
%              are sorted by unit, then period, and (unit, period) pairs may be missing (an
%              unbalanced panel, see below); N is then the number of rows. Units are taken
%              in sorted order of their identifiers (the order of W's rows). Periods are taken
%              in time order: numeric periods, and text periods that are all numbers ('1990',
%              '1991', ..., or '1', '2', ..., '10'), in numeric order; other text periods
%              ('Jan', 'Feb', ...) in the order of their first rows, which every unit's rows
%              must follow (a unit that lists them in another order is refused, as are two
%              spellings of one number, '1' and '01'). The breaks, the fit and the date
%              intervals do not depend on the units of y, X or W (a regressor of any units is
%              standardised exactly); values of y or W whose squares leave the range of doubles,
%              and a regressor whose values are denormals, are refused with the factor to
%              rescale by.
%
%   Unbalanced panels. A missing (unit, period) pair weighs nothing: each period's sums run
%   over its observed units, and every statistic counts the N observations (the criterion, the
%   SE factors, N-P), the units observed (the clusters, the unit effects) and, with unit
%   effects, each unit's own periods (with W = [] or diagonal its effect is its mean over them;
%   with another W the effects solve their own normal equations). This is exact least
%   squares on the observed rows: fit.regimes.coef is weighted least squares on those rows
%   alone. With a W, the observed units of a period are weighted by W(obs, obs), the rows and
%   columns of W for them: W weighs residuals, and a missing residual simply drops out of
%   e_t'*W*e_t. It needs no inverse of an M x M matrix, and for a diagonal W it is also the
%   GLS weight. For a W that is a precision matrix, W = inv(S) with S the covariance of a
%   period's errors across units, the GLS weight of the observed units would be
%   inv(S(obs, obs)) = inv(inv(W)(obs, obs)), which differs from W(obs, obs) when W is not
%   diagonal; to use that rule, pass data whose every period has the same observed units, or
%   build the weights yourself. Refused, with the periods or units named: a period with no
%   observed unit; with adaptive weights, a period with fewer observed units than regressors
%   (its own fit does not exist; give 'Weights'); with unit effects, a unit observed once. The
%   lasso path with unit effects runs on data demeaned over each unit's observed periods (it
%   only proposes breaks, as for a balanced panel). A regime whose
%   observations leave its coefficients unidentified is never chosen.
%
%   Options (name-value pairs)
%     'W'                 M x M positive semidefinite weight of each period's residuals
%                         across units, in the order of the units: the objective weighs
%                         e_t'*W*e_t, so W is a GLS precision matrix, e.g. the spatial-error
%                         model's (I - rho*Ws)'*(I - rho*Ws) for a neighbour matrix Ws (see
%                         'SpatialWeights'). A neighbour matrix itself (zero diagonal) is not
%                         such a weight: it is indefinite even when symmetrised. Dense or
%                         sparse; [] (default) is the identity. A sparse W stays sparse
%                         throughout (the modules read its stored entries, at a cost of
%                         nnz(W)*T*K). W is used as (W + W')/2, which gives the same weighted
%                         sums of squares; a W whose entries differ from their mirror images by
%                         more than 1e-10 of its largest entry warns. Checking W costs nothing
%                         for the identity, one product of W with X for a diagonal W, and one
%                         Cholesky factorisation (sparse, in a fill-reducing order, for a
%                         sparse W) beside that otherwise.
%                         'fgls': feasible GLS for units of unequal variance, W = diag(1./s2)
%                         with s2(i) the error variance of unit i estimated from residuals no
%                         break can bias: those of the least-squares fit in which every period
%                         has its own coefficients (with 'UnitEffects', jointly with the unit
%                         effects), s2(i) = sum over periods of unit i's squared residuals
%                         divided by dof/M, dof = N less the number of parameters of that fit
%                         (T*K, plus the M unit effects less those an intercept-like regressor
%                         absorbs). Everything then goes as with that W given;
%                         fit.fglsWeights holds its diagonal.
%     'SpatialWeights'    Ws, an M x M matrix of non-negative neighbour weights (row-normalised
%                         k-nearest neighbours or contiguity, say; dense or sparse): W becomes
%                         the spatial-error model's GLS weight (I - rho*Ws)'*(I - rho*Ws), built
%                         sparse. Not with 'W'.
%     'SpatialRho'        rho for 'SpatialWeights', within (1/lambda_min, 1/lambda_max) of Ws's
%                         real eigenvalues, where I - rho*Ws is invertible ((1/lambda_min, 1)
%                         for a row-normalised Ws; the range comes from eig for M <= 1000,
%                         eigs above). [] (default): rho is estimated by maximum likelihood on
%                         the residuals e_t of the fit without breaks (pooled least squares,
%                         with unit effects when 'UnitEffects' is on), maximising over that
%                         range the concentrated log-likelihood
%                         T*log|det(I - rho*Ws)| - N/2*log(sum_t |(I - rho*Ws)*e_t|^2 / N);
%                         log|det| from the eigenvalues of Ws for M <= 1000, above that from a
%                         sparse LU of I - rho*Ws at each trial rho (about 20 of them; practical
%                         to M of about 20,000 for a k-nearest-neighbour Ws: give 'SpatialRho'
%                         beyond). A Ws whose neighbour relations have no cycle (a directed
%                         acyclic network, triu(...) say) has no eigenvalue but 0: every rho is
%                         admissible, det(I - rho*Ws) = 1, and the estimate is the
%                         least-squares coefficient of the e_t on Ws*e_t; a zero Ws (the
%                         identity weight whatever rho) is refused then. fit.spatialRho holds
%                         rho, fit.spatialRhoMethod 'given', 'eig', 'lu' or 'acyclic'.
%     'Weights'           'adaptive' (default) or a vector of T-1 positive break weights;
%                         weight j scales the penalty on the change from period j to j+1.
%                         Adaptive weights are w(j) = 1/norm(b_{j+1} - b_j)^g, b_t the exact
%                         unpenalised least-squares fit of period t alone (standardised units;
%                         a zero change counts as eps times the largest, and when all changes
%                         are zero every weight is 1).
%     'AdaptiveExponent'  g above, default 1 (in the simulation study exponent 1 picked the
%                         right number of breaks at least as often as 2 in 23 of 24 designs;
%                         after step 2 the two differ little).
%     'Lambda'            the grid of penalty levels. Default: the grid panelbrk_path makes
%                         (40 levels spaced logarithmically from lambdaMax, the exact smallest
%                         lambda at which no break survives, down to lambdaMax/1000), so that
%                         fit.path.lambda(1) is fit.lambdaMax; without unit effects it stops
%                         past the most breaks any criterion could choose (see fit.path).
%     'Criterion'         'bic' (default) or 'lwz', with N observations (M*T when balanced),
%                         SSR the weighted sum of squared residuals of the refit, m breaks and
%                         p = K*(m+1) + m parameters (Kc + Kb*(m+1) + m with 'Constant';
%                         + M, the units observed, with unit effects; + T with time effects;
%                         + M+T-1 with both):
%                           bic  N*log(SSR/N) + p*log(N)
%                                (Schwarz 1978, Ann. Statist. 6:461-464; for the number of
%                                breaks Yao 1988, Statist. Probab. Lett. 6:181-189)
%                           lwz  N*log(SSR/(N-p)) + p * 0.299 * log(N)^2.1
%                                (Liu, Wu and Zidek 1997, Statistica Sinica 7:497-525, with
%                                the constants of Bai and Perron 2003, J. Appl. Econometrics
%                                18:1-22); a heavier penalty: fewer spurious breaks in long
%                                panels, but small breaks are missed more often.
%                         In the simulation study (bench/break_dating_study.m) 'bic' found
%                         the right number of breaks at least as often as 'lwz' in every
%                         design, far more often for small breaks.
%                         'sequential': the breaks of panelbrk_test's sequential tests (l
%                         against l+1 breaks until one does not reject, at level 1 - 'Level',
%                         so 0.05 by default; panelbrk_test's default statistic, the F
%                         statistic with the bootstrap; bootstrap p-values, 999 replications, seed 0;
%                         asymptotic ones with fewer than 5 units), with the fit's 'SE' where
%                         panelbrk_test has it ('unit': by unit; 'period': the covariance and
%                         the bootstrap by period; 'twoway': two-way clusters, signs by the
%                         dimension with fewer clusters; 'classical': the classical covariance
%                         and signs by observation) and 'unit' for 'driscoll-kraay' (the test
%                         has no matching bootstrap for it) and for 'twoway' with fewer than 5
%                         units; the path and
%                         step 2 are then scored by 'bic', and fit.sequential holds the tests.
%                         It takes unbalanced panels, unit and time effects and 'Constant' as
%                         panelbrk_test does.
%     'Level'             the level of the break-date intervals, default 0.95 (see intervals).
%     'IntervalMethod'    how the date intervals are found: 'lr' (default), by inverting the
%                         likelihood ratio of the date; 'bai', Bai's (1997) interval from the
%                         limit law of the date estimate, with each regime's own regressor
%                         moments and score variance (Bai and Perron 2003): on a single series
%                         with 'SE', 'classical' it is strucchange's confint(breakpoints(...))
%                         (its defaults) plus one (bounds as first periods of the new regime),
%                         cut to the dates that keep both regimes 'MinRegimeLength' long; in a
%                         panel the same formula with the panel's moments per period and the
%                         noise of 'SE' (see intervals). 'lr' is the default: in
%                         bench/interval_coverage_study.m (docs/study.md) its 95% intervals
%                         covered more often than Bai's (and strucchange's, which cover as
%                         Bai's) in every design: single series 97% against 90% (iid), 91%
%                         against 88% (heteroskedastic), 78% against 68% (AR(1)); panels
%                         97-99% against 94-95%.
%     'Test'              true: fit.test, panelbrk_test on the fit's model (see fit.test);
%                         false skips it. The default is true, except with unit effects on
%                         panels where M*T^2 exceeds 4e6 (each draw of the test runs the
%                         unit-effects search, whose cost grows as M*T^2: about 2 s in all
%                         at M = 2000, T = 40 on 15 threads, 44 s at M = 20000), where
%                         fit.test says it was left out and how to ask for it. It costs what the test
%                         costs: on Produc
%                         about 3 ms beside the fit's 5 ms (pooled), 0.15 s with unit
%                         effects (999 draws, each dated by the unit-effects search; 4
%                         threads), and with unit effects on large panels seconds (M = 3000,
%                         T = 30, K = 2: 29 s on one thread and 7.4 s on four, where the fit
%                         alone takes 0.2 s).
%     'Method'            'certified' (default): the exact path solver with a certificate per
%                         lambda. 'sweeps': the bit-exact block coordinate descent of
%                         panelbrk, started from zeros at every lambda (slower; its
%                         tolerance is a step size, not an error bound).
%     'MinRegimeLength'   the fewest periods a regime may have, default 2 with 5 units or
%                         more (a one-period "regime" is an outlying period, not a regime; the
%                         study found 1 and 2 alike) and floor(0.15*T) (at least 2) with fewer,
%                         a single series included (Bai and Perron's and strucchange's 15%
%                         trimming, which the asymptotic critical values of panelbrk_test
%                         assume; panelbrk_test has the same default). Break sets whose regimes
%                         would have collinear regressors are never chosen.
%     'UnitEffects'       false (default) or true for a fixed effect per unit (see below).
%     'TimeEffects'       false (default) or true for a fixed effect per period, alone or with
%                         'UnitEffects' (two-way effects; see below).
%     'SE'                the covariance of the regime coefficients (fit.covariance and the
%                         regimes' se), from the scores s_it = (W*Z_t)(i,:)'*e_it of unit i in
%                         period t (Z_t the regime regressors of period t, demeaned within units
%                         with unit effects; e_t its residuals), P = K*(m+1) coefficients, and
%                         the factor c(G) = G/(G-1) * (N-1)/(N-P) for G clusters:
%                           'unit'            (default with 5 units or more) clustered by
%                                             unit: c(M) * sum_i s_i*s_i',
%                                             s_i = sum_t s_it; HC1 as in R's sandwich::vcovCL
%                                             (type HC1) and plm's vcovHC (type "sss")
%                           'period'          clustered by period: c(T) * sum_t s_t*s_t',
%                                             s_t = sum_i s_it = Z_t'*W*e_t
%                           'twoway'          clustered by unit and by period (Cameron, Gelbach
%                                             and Miller 2011, J. Bus. Econ. Statist. 29:238-249):
%                                             the unit and period meats less the meat of the
%                                             single observations, each with its own factor,
%                                             (N-1)/(N-P) * (M/(M-1)*V_unit + T/(T-1)*V_period
%                                             - N/(N-1)*V_observation), as vcovCL with both
%                                             clusters and plm's vcovDC (type "sss"); a variance
%                                             can come out negative, and then its se is NaN
%                           'driscoll-kraay'  robust to correlation across units and over time
%                                             (Driscoll and Kraay 1998, Rev. Econ. Statist.
%                                             80:549-560): the period scores s_t with Bartlett
%                                             weights 1 - j/(L+1) on lags j = 1..L, L =
%                                             floor(T^(1/4)) (plm's vcovSCC rule) unless
%                                             'SELags' gives it; factor c(T), as vcovSCC with
%                                             type "sss" (its default type HC0 has no factor)
%                           'hac'             (default with fewer than 5 units, a single
%                                             series included: too few clusters, and one
%                                             unit's clustered scores are zero) the period
%                                             scores s_t with Andrews' (1991, Econometrica
%                                             59:817-858) quadratic spectral kernel over every
%                                             lag, his AR(1) plug-in bandwidth, no
%                                             prewhitening; factor c(T). On a single series R's
%                                             sandwich::kernHAC(kernel = "Quadratic Spectral",
%                                             bw = bwAndrews, prewhite = FALSE) (adjust = TRUE)
%                           'classical'       SSR/(N-P) * inv(Z'*W*Z), N-M-P with unit effects
%                         The unit effects are not counted in P: they are nested in the unit
%                         clusters. Time effects are, for every choice (T, or T-1 beside unit
%                         effects: fit.factorEffects), as in least squares with period dummies.
%                         fit.seType and fit.seDescription name the choice.
%     'SELags'            the lags L of 'SE', 'driscoll-kraay', a whole number below T.
%     'NumBreaks'         m: the best partition with exactly m breaks (0..floor(T/h) - 1,
%                         h = MinRegimeLength), in place of the selection by the criterion.
%     'Dates'             the first periods of regimes 2..m+1, increasing, each regime at least
%                         MinRegimeLength periods: as indices 2..T (as fit.breaks) or as the
%                         periods' labels, text ({'1975', '1982'}, '1980Q3') or numbers that are
%                         not all indices (years: [1975, 1982]); the fit, standard errors and
%                         criterion at those dates. [] is the fit without a break (as
%                         'NumBreaks', 0). Not with 'NumBreaks'.
%     'Constant'          regressors whose coefficient is the same in every regime (partial
%                         structural change): names from 'Names' (a cell array of strings, or
%                         one string), column numbers of X, or a logical 1 x K mask; default
%                         none. A restriction of the objective, not a refit afterwards: the
%                         penalised path allows no change in those columns (panelbrk_path's
%                         'Constant', its certificate that of the restricted problem), each
%                         partition is refitted by restricted least squares (one coefficient
%                         across the regimes for the constant regressors; the regimes' coef
%                         and se repeat it), and the criterion counts Kc + Kb*(m+1) regime
%                         coefficients (Kc constant, Kb breaking regressors). The dates for
%                         each m alternate the exact segment search over the breaking
%                         regressors (on y less the constant regressors' fit) with the
%                         restricted refit, from the fit without breaks until a partition
%                         repeats (also from the exact dates of the model with every
%                         coefficient breaking, and from the best dates of m-1 breaks): each
%                         step lowers the SSR, but the result is not a certified global
%                         optimum, so fit.exact is false. With 'TimeEffects' all of this runs
%                         on the data with the time effects concentrated out (exact, see
%                         below). With 'UnitEffects' (alone or two-way, balanced or not) the
%                         dates are those of the exact unit-effects search (step 2 above) of
%                         the restricted model, the constant coefficients shared by the
%                         regimes like the effects (and priced like them in its bound), so
%                         fit.exact holds where its proofs close. The criterion and the standard errors
%                         count the effects as without 'Constant'. Not with 'Method',
%                         'sweeps' (a fixed descent with no form that holds coefficients
%                         constant); 'Criterion', 'sequential' runs panelbrk_test's
%                         sequential tests of the breaking coefficients with the same
%                         'Constant'. With unit effects an
%                         intercept is not in X (the effects absorb it), held constant or not.
%                         fit.intervals invert the restricted model's likelihood ratio (its
%                         SSR profile of each date, the others held, and the shift of the
%                         breaking coefficients). In the study
%                         bench/partial_break_study.m (two breaks of 0.5 in the intercept
%                         only, noise N(0, 1), two stable slopes, M = 20, T = 40, 500
%                         replications) the right number of breaks was found in 42.4% of the
%                         panels with every coefficient breaking and in 95.0% with the slopes
%                         held (6.8% and 66.6% for breaks of 0.4).
%     'Names'             cell array of K regressor names, default {'x1', ..., 'xK'}.
%     'PeriodLabels'      T period labels, numeric (e.g. years) or a cell array of strings, in
%                         period order. Default: the 'Periods' in time order, or 1..T.
%     'Missing'           'error' (default): a NaN in y or X is refused (panelbrk:nonFinite),
%                         nothing is dropped silently. 'omit': the rows with a NaN in y or X
%                         are dropped, their pairs become missing, and the unbalanced panel is
%                         fitted; fit.omitted says which rows (an Inf is refused either way).
%     'Threads'           the most threads the solver may use; 0 (default) for automatic, as
%                         for panelbrk_path: PANELBRK_NUM_THREADS when set, else every
%                         CPU the process may run on, except inside a parallel worker: there the
%                         worker's share, so that a pool of workers does not oversubscribe
%                         the machine (MATLAB parfor/parfeval/batch workers: the worker's
%                         maxNumCompThreads, 1 unless the cluster's NumThreads says more;
%                         Octave on Linux: 1 in an Octave started by another Octave, as
%                         parcellfun's and pararrayfun's workers are). The results are the
%                         same for every number of threads.
%
%   Unit fixed effects ('UnitEffects', true). The model becomes y_it = a_i + x_it'*beta_t + e_it.
%   The refits, the SSR, the criterion and the second step estimate the a_i exactly by least
%   squares with each partition into regimes (for any W the optimal a_i are the unit means of
%   y_it - x_it'*beta_t, so this is exact). The lasso path, which must treat periods
%   separately, is computed on data demeaned within each unit: that is exact only when the
%   coefficients do not change, so it only proposes breaks; the exact unit-effects search of
%   step 2 dates them. X must then have no column that is constant within every unit (an intercept
%   is absorbed by the unit effects).
%
%   Time fixed effects ('TimeEffects', true). The model becomes y_it = g_t + x_it'*beta_t + e_it
%   (+ a_i with 'UnitEffects'). A period's effect g_t is a parameter of that period alone, so
%   it is concentrated out of each period's data exactly, for any W: y_t and X_t lose their
%   W-weighted mean over the period's (observed) units, y_t - 1*(u'*y_t)/(1'*u) with u = W*1.
%   The penalised path, the exact search, the refits, the SSR, the scores and the criterion
%   are then those of the model with the time effects at their least-squares values
%   (Frisch-Waugh-Lovell in the metric of W); with time effects alone fit.byNumBreaks stays the
%   exact optimum for every m, as fit.exact says.
%   With both effects on a balanced panel the transformation is the same in every period, so
%   it commutes with the unit effects' demeaning, and the unit effects are then estimated
%   exactly per partition as above. On an unbalanced panel the two effects are coupled (no
%   unit means solve the unit effects' normal equations once each period has lost its own
%   mean over different units); the usual remedy, demeaning by units and by periods in turn,
%   only converges. Here the normal equations of the unit effects are solved directly instead
%   (the pseudo-inverse of one M x M matrix per fit, from W and the pattern of observed pairs),
%   so the refits, the SSRs of the search and the scores stay exact, without iterating. In
%   both cases the lasso path on the two-way demeaned data only proposes breaks, and
%   fit.byNumBreaks holds the least-SSR partitions of the unit-effects search, as with unit
%   effects alone. X must then have no column constant within every period (no intercept, no
%   trend or other variable common to the units of a period) and, with both effects, none that
%   is a unit part plus a period part; W must not have 1'*W*1 = 0 (such a W already ignores a
%   shift common to a period).
%   The standard errors' factor counts the time effects as regression parameters (P above
%   plus T, or T-1 with unit effects, whose level they share), as least squares with period
%   dummies does (R: lm with factor(period) and sandwich::vcovCL(type = 'HC1')); the unit
%   effects are nested in the clusters and not counted. In the study bench/time_effects_study.m
%   (errors with a factor common to the units, loadings U(0.5, 1.5), M = 20, T = 40, two slope
%   breaks, 1,000 replications) the right number of breaks was found in 1.1% of the panels
%   without time effects and in 91.8% with them (factor of scale 1; 31.6% and 94.1% at scale
%   0.5; without a factor 76.4% and 94.6%, the intercept's breaks costing the first fit).
%
%   fit, a struct with fields
%     breaks          1 x m first periods (1..T) of regimes 2..m+1
%     breakLabels     their period labels (cell array of strings)
%     regimes         1 x (m+1) struct array: first, last (periods), firstLabel, lastLabel,
%                     coef (1 x K, least-squares refit), se (1 x K, as 'SE' chooses;
%                     by default clustered by unit, HC1; with time effects the factor's P
%                     counts them, see above), penalised (1 x K, mean over the
%                     regime's periods of the penalised path at the chosen lambda)
%     ssr, criterion  weighted SSR and criterion value of the final breaks
%     selection       how the breaks were chosen: 'criterion', 'numBreaks' or 'dates'
%     exact           true when the breaks are proven the optimum of their criterion over
%                     every m (each row of byNumBreaks proven, or bounded above the chosen
%                     criterion by its lowerBound), or with 'NumBreaks' of their number of
%                     breaks; false with 'Constant' without unit effects (the alternation)
%     constant        logical 1 x K: the regressors 'Constant' held the same in every regime
%     byNumBreaks     struct of columns for m = 0, 1, ... (every m the search considered, at
%                     least 0..min(5, floor(T/h) - 1), and beyond only the m the bounds could
%                     not rule out): numBreaks, ssr (the least weighted SSR with m breaks),
%                     bic, lwz, dates (cell column of 1 x m first periods),
%                     exact (ssr proven the least; false where the unit-effects search's
%                     budget ended the proof, or with 'Constant' without unit effects),
%                     lowerBound (no partition with m breaks has a smaller SSR; NaN where not
%                     known) and, with unit effects, examined (the SSRs the search took)
%     lambda          the lambda of the path with the lowest criterion
%     lassoBreaks     the breaks at that lambda
%     lambdaMax       the exact smallest lambda at which no break survives
%     path            the grid as solved (the default grid, without unit effects, stops at
%                     the first lambda with more breaks than any criterion could choose):
%                     lambda, numBreaks, ssr, criterion (column vectors) and breaks
%                     (cell); when no lambda of the grid gives the model without breaks, its
%                     first row is lambdaMax with 0 breaks
%     Theta           T x K increments at the chosen lambda, in the units of X
%     penalisedPath   T x K coefficients of every period at the chosen lambda, cumsum(Theta)
%     unpenalised     T x K per-period least-squares coefficients (NaN where a period's
%                     regressors are collinear)
%     refitted        T x K coefficients of every period's regime
%     changeNorms     (T-1) x L norms of the changes along the grid (standardised units)
%     convergence     the solver's info struct (converged, kkt, gap, iterations, ... per lambda)
%     weights         the T-1 break weights used
%     scale           1 x K: the divisor of each regressor in the penalised path
%     covariance      the covariance of the regime coefficients ('SE'), stacked regime by
%                     regime (K*(m+1) square); with 'Constant', of the Kc + Kb*(m+1)
%                     coefficients: the constant regressors' first, then the breaking ones
%                     regime by regime
%     seType          the 'SE' choice ('unit', 'period', 'twoway', 'driscoll-kraay', 'hac',
%                     'classical'); seDescription, one line naming it and its factor;
%                     seLags, the Driscoll-Kraay lags ([] for the other choices)
%     fglsWeights     with 'W', 'fgls' the M x 1 estimated weights 1./s2 (the diagonal of
%                     the W used); [] otherwise
%     intervals       m x 2: for each break, the first and last period (1..T) that its
%                     'Level' interval admits for the break's first period; intervalLabels the
%                     same as period labels, intervalLevel the level. The interval inverts the
%                     likelihood-ratio statistic of the break's date with the other breaks held
%                     (Hansen 2000, Econometrica 68:575-603; Eo and Morley 2015, Quantitative
%                     Economics 6:463-497): the dates whose SSR exceeds the least by at most
%                     phi * (-2*log(1 - sqrt(Level))), phi the noise of the scores in the
%                     direction of the break's shift over its information. With
%                     'IntervalMethod', 'bai' it is Bai's (1997) interval instead (see that
%                     option). Either way the noise of the scores follows 'SE': clustered by
%                     unit (serial correlation within units kept) for 'unit' and 'twoway' with
%                     at least 5 units, by observation with fewer and for a single series; by
%                     period for 'period' and 'driscoll-kraay' (no lags); the regimes' own
%                     variance (SSR over observations) for 'classical'. With unit effects, on
%                     data demeaned within units (with both effects on an unbalanced panel,
%                     by the exact two-way projection). Coverage in bench/break_test_study.m
%                     and bench/interval_coverage_study.m. On an unbalanced panel every sum
%                     runs over the observed pairs. intervalMethod: 'lr' or 'bai'.
%     spatialRho, spatialRhoMethod
%                     with 'SpatialWeights' the rho used and how it was found ('given', 'eig',
%                     'lu' or 'acyclic'); [] and '' otherwise
%     N               the number of observations (M*T when balanced)
%     observed        M x T logical: true where unit i is observed in period t
%     omitted         the rows 'Missing', 'omit' dropped: count, rows (indices into the data
%                     as given) and units and periods (cell columns of their labels)
%     rowPeriods      the period (1..T) of each row of y as given, NaN where omitted;
%                     panelbrk_regimes(fit) turns it into each row's regime
%     factorEffects   the effects the standard errors' factor counts in P beside the regime
%                     coefficients: T with time effects, T-1 with unit effects too, else 0
%     test            what panelbrk_test returns for the fit's model (its data options,
%                     'Constant', MinRegimeLength and 'SE', 'unit' for 'driscoll-kraay'; the
%                     test's defaults otherwise: 999 draws, Seed 0): the sup test of no break
%                     against the fit's m breaks (its dates are the fit's, the least-SSR
%                     partition with m breaks), the 'known' test at the breaks 'Dates' gave,
%                     or udmax (up to 5 breaks) when the fit has none; panelbrk_summary shows
%                     its statistic and p-value and says when the chosen breaks are not
%                     significant at 5%. A model the test refuses gives fields refused (the
%                     identifier) and message instead; the field leftOut (why, and how to
%                     ask) where the default left it out; [] with 'Test', false.
%     cd              Pesaran's CD statistic of cross-sectional dependence of the residuals
%                     (Pesaran 2004; over each pair's common periods on an unbalanced panel,
%                     Pesaran 2015): statistic (standard normal without dependence), pValue
%                     (two-sided), pairs (of units counted: those with 3 or more common
%                     periods) and meanCorrelation. A rejection says the units share shocks,
%                     which 'SE', 'unit' and the default test assume away: 'TimeEffects', true
%                     takes out a shock common to all units, 'SE', 'period' allows any
%                     correlation within a period (panelbrk_summary says which).
%     and the settings: criterionName, method, adaptiveExponent, minRegimeLength, unitEffects,
%     timeEffects, names, periodLabels, periodValues, unitLabels, M, T, K.
%
%   Errors, all raised before any estimation (identifier: cause and remedy in the message):
%     panelbrk:badResponse, panelbrk:badRegressors, panelbrk:sizeMismatch, panelbrk:badPeriods,
%     panelbrk:badIdentifier      shapes and types of y, X, T, 'Units', 'Periods' (y empty, X
%                                 without columns, T given as text, periods in no clear order)
%     panelbrk:duplicateObservation
%                                 a (unit, period) pair given twice
%     panelbrk:nonFinite          NaN or Inf in y, X, W or 'SpatialWeights' (the unit and
%                                 period, or the entry, are named; for a NaN in y or X,
%                                 'Missing', 'omit' drops those rows)
%     panelbrk:negative           a negative entry of 'SpatialWeights'
%     panelbrk:tooFewObservations an unbalanced panel with a period of no observed unit, with
%                                 adaptive weights a period of fewer observed units than
%                                 regressors, or with unit effects a unit observed once;
%                                 'Missing', 'omit' that drops every row
%     panelbrk:overflow, panelbrk:underflow
%                                 y (or W) so large or so small that its weighted squares leave
%                                 the range of doubles (with 'W', 'fgls': a y so small that the
%                                 weights 1/s2 overflow), or a regressor whose largest absolute
%                                 value is below realmin (its values are denormals, whose
%                                 digits are lost): the message says what to rescale
%     panelbrk:tooFewPeriods      T < 2, or 'SELags' not below T, or with time effects no
%                                 observations left beyond the effects and the regimes'
%                                 coefficients
%     panelbrk:tooFewUnits        fewer units than regressors (with time effects, no more)
%     panelbrk:zeroRegressor      a column of X that is all zero (or, with unit effects,
%                                 constant within every unit; with time effects, constant
%                                 within every period; with both, their sum)
%     panelbrk:rankDeficient      collinear regressors over the whole panel, or, for adaptive
%                                 weights, within a period; with 'Criterion', 'sequential', a
%                                 test whose statistic is not defined (see panelbrk_test)
%     panelbrk:degenerateW        W zero, or W that leaves regressors unidentified that are not
%                                 collinear themselves (a centring W with an intercept, a W of
%                                 low rank), or 'TimeEffects' with a W whose sum 1'*W*1 (over
%                                 a period's observed units) is zero
%     panelbrk:notConvex          W indefinite (weighted least squares needs W positive
%                                 semidefinite)
%     panelbrk:unitVariance       with 'W', 'fgls': a unit whose variance is zero (it is fitted
%                                 exactly with every period's own coefficients), or no residual
%                                 degrees of freedom to estimate the variances from
%     panelbrk:tooFewInputs       fewer than two inputs, or neither T nor 'Units' and 'Periods'
%     panelbrk:tooManyOutputs     more than one output
%     panelbrk:unknownOption, panelbrk:nameValuePair, panelbrk:invalidOption
%                                 an unknown option name, options not in name-value pairs, a
%                                 value an option cannot take (W of the wrong type: invalidOption;
%                                 of the wrong size, or 'SpatialWeights' not square or of the
%                                 wrong size: sizeMismatch; 'SpatialRho' outside the range where
%                                 I - rho*Ws is invertible (the message states that range), a
%                                 zero 'SpatialWeights' without 'SpatialRho', or 'W' with
%                                 'SpatialWeights': invalidOption)
%     panelbrk:tooManyBreaks      'NumBreaks' above floor(T/h) - 1, h = MinRegimeLength
%     panelbrk:datesOutOfRange, panelbrk:datesNotIncreasing, panelbrk:regimeTooShort
%                                 'Dates' not whole numbers in 2..T, not increasing, or making
%                                 a regime shorter than MinRegimeLength
%     panelbrk:notBuilt           the panelbrk_path, panelbrk_segments or panelbrk_breaktest
%                                 module is not on the path
%   Warnings: panelbrk:notSymmetric (W not symmetric), panelbrk:notConverged (a lambda of the
%   path whose solution did not meet the tolerance), panelbrk:rankDeficient (a refit whose
%   normal equations are numerically singular: its coefficients are unreliable).
%
%   Example (Produc data, see examples/produc_breaks.m):
%     fit = panelbrk_breaks(log(gsp), [ones(N,1), log([pcap, pc, emp]), unemp], ...
%                           'Units', state, 'Periods', year);
%     panelbrk_summary(fit); panelbrk_plot(fit, 'File', 'produc');
%
%   See also PANELBRK_TEST, PANELBRK_SUMMARY, PANELBRK_PLOT, PANELBRK_PATH, PANELBRK_SEGMENTS, PANELBRK.

  % Checks, all before any estimation.
  check_call('panelbrk_breaks', nargin, 2, nargout, 1, ...
             'fit = panelbrk_breaks(y, X, T) or panelbrk_breaks(y, X, ''Units'', u, ''Periods'', p)');
  [panel, opts] = parse_breaks_call(y, X, varargin);
  [panel, W, opts] = check_breaks_inputs(panel, opts);
  require_module('panelbrk_path');
  require_module('panelbrk_segments');
  require_module('panelbrk_breaktest');
  selection = opts.Criterion;
  if strcmp(selection, 'sequential')
    % The sequential tests choose the breaks; the path and step 2 are scored by the BIC.
    opts.Criterion = 'bic';
  end
  coupling = [];
  weightedX = opts.weightedX;   % W*X from the checks, for the refit
  if opts.TimeEffects
    [panel, coupling] = concentrate_time_effects(panel, W, opts.UnitEffects);
    weightedX = [];             % X has changed
  end
  M = panel.M;
  T = panel.T;
  K = size(panel.X, 2);
  h = opts.MinRegimeLength;
  mostBreaks = floor(T / h) - 1;

  % The data of the path (standardised, with unit effects demeaned) and one pass over it:
  % each period's own fit for the adaptive weights, the SSR without breaks and its rounding
  % level.
  [ypath, Xpath, scale] = path_data(panel, opts.UnitEffects, coupling);
  fewest = min(mostBreaks, max([5, opts.NumBreaks]));   % Bai and Perron's customary most, 5
  seg = panelbrk_segments(ypath, Xpath, W, T, 0, h, 'Threads', opts.Threads);
  model = struct('M', M, 'T', T, 'K', K, 'unitEffects', opts.UnitEffects, ...
                 'timeEffects', opts.TimeEffects, 'ssrFloor', seg.tieTolerance, ...
                 'N', panel.N, 'observedUnits', nnz(any(panel.observed, 2)), ...
                 'constantCount', nnz(opts.constant));
  model.coupling = coupling;
  if opts.UnitEffects
    % The exact least-SSR partitions with the effects shared by all regimes, on the residuals
    % of the pooled fit (no SSR changes, the sums are as small as the residuals).
    effectsMoments = effects_moments(ypath - Xpath * seg.pooled', panel.X ./ scale, W, M, T, ...
                                     panel.observed, ~isempty(coupling));
    search = effects_search(effectsMoments, fewest, h, opts, seg.tieTolerance);
    ssr0 = search.ssr(1);
  else
    ssr0 = seg.ssr(1);
  end
  check_full_rank(isfinite(ssr0), opts.UnitEffects);

  % The break weights, the lambda grid and the penalised path.
  steps = struct('model', model, 'unpenalised', seg.unpenalised);
  steps.weights = adaptive_weights(seg.unpenalised, opts, panel.periodLabels);
  % Without unit effects the model without breaks already bounds the number of breaks any
  % criterion could choose (see certified_max_breaks): the default grid stops past it.
  cap = Inf;
  if ~opts.UnitEffects
    cap = max([fewest, numel(opts.Dates), ...
               certified_max_breaks(ssr0, seg.ssrLowerBound, opts.Criterion, model, mostBreaks)]);
  end
  pathCap = cap;
  if ~isempty(opts.Lambda)
    pathCap = Inf;
  end
  % Without 'Lambda' the module makes the grid, from its lambdaMax down (info.lambda).
  lambdas = sort(unique(opts.Lambda(:)), 'descend');
  [Theta, steps.info] = lasso_path(ypath, Xpath, W, lambdas, steps.weights, opts, pathCap, ...
                                  panel.observed, seg.pooled);
  lambdas = steps.info.lambda(:);
  changed = reshape(any(Theta(2:end, :, :) ~= 0, 2), T - 1, numel(lambdas));

  % The SSR of every lambda's breaks and the best partition for every number of breaks.
  if opts.UnitEffects
    % Exact for every m searched (search.exact says where the budget ended a proof), and every
    % m any criterion could choose is searched: no partition fits better than finestBound.
    gridSsr = effects_search(effectsMoments, 0, h, opts, seg.tieTolerance, double(changed)).partitionSsr;
    most = certified_max_breaks(search.ssr, search.finestBound, opts.Criterion, model, mostBreaks);
    if most > numel(search.ssr) - 1
      search = effects_search(effectsMoments, most, h, opts, seg.tieTolerance);
    end
    ssr = search.ssr;
    dates = search.dates;
  elseif any(opts.constant)
    % Partial structural change: the restricted model's refits, and its dates by the exact
    % engine on the breaking regressors alternated with the constant coefficients (on the data
    % with the time effects concentrated out, which is exact).
    moments = partial_moments(panel.y, panel.X, W, M, T);
    gridSsr = zeros(numel(lambdas), 1);
    for l = 1:numel(lambdas)
      partial = partial_refit(moments, [1, find(changed(:, l))' + 1], opts.constant);
      gridSsr(l) = partial.ssr;
    end
    found = partial_break_dates(panel.y, panel.X, W, M, T, opts.constant, cap, h, opts.Threads);
    ssr = found.ssr;
    dates = found.dates;
    search = struct('exact', false(size(ssr)), 'lowerBound', NaN(size(ssr)));
  else
    % Without unit effects the optimum of each m is exact, and the engine searches every m
    % whose criterion could still beat the best it finds (up to a cap that the model without
    % breaks already certifies).
    reference = max([ssr0, seg.tieTolerance, realmin]);
    % The engine's criterion is M*T*log(SSR) + penalty: the criterion times M*T/N (the same
    % order of the fits) when the panel is unbalanced.
    penalties = (information_criterion(opts.Criterion, reference, (0:cap)', model) - ...
                 panel.N * log(reference)) * (M * T / panel.N);
    seg = panelbrk_segments(ypath, Xpath, W, T, fewest, h, 'Penalties', penalties, ...
                            'Partitions', double(changed), 'Threads', opts.Threads, ...
                            'Moments', seg.moments);
    gridSsr = seg.partitionSsr;
    searched = find(isnan(seg.ssr), 1) - 1;
    if isempty(searched)
      searched = numel(seg.ssr);
    end
    ssr = seg.ssr(1:searched);
    dates = arrayfun(@(m) seg.dates(m + 1, 1:m), (0:searched - 1)', 'UniformOutput', false);
    search = struct('exact', true(size(ssr)), 'lowerBound', ssr);
  end
  steps.byNumBreaks = num_breaks_table(ssr, dates, model, search);

  % Step 1: the refit and criterion of every lambda's breaks, and the model without breaks.
  [steps.grid, steps.changeNorms, Theta] = score_lasso_path(Theta, lambdas, steps.info.lambdaMax, ...
                                              seg.pooled, gridSsr, ssr0, opts.Criterion, model);
  [~, steps.chosen] = min(steps.grid.criterion);
  steps.thetaChosen = Theta(:, :, steps.chosen);
  steps.lassoBreaks = steps.grid.breaks{steps.chosen};

  % Step 2: the breaks asked for, or the best of the criterion; then the refit in the units of X.
  [steps.breaks, steps.selection] = select_breaks(steps.byNumBreaks, opts);
  if strcmp(selection, 'sequential')
    sequential = sequential_breaks(panel, W, opts);
    steps.breaks = sequential.dates;
  end
  if any(opts.constant)
    steps.refit = partial_regimes_refit(panel.y, panel.X, W, M, T, [1, steps.breaks], ...
                                        opts.constant, opts.SE, panel.observed, model, ...
                                        opts.spatialFactor);
  else
    steps.refit = refit_regimes(panel.y, panel.X, W, M, T, [1, steps.breaks], opts.UnitEffects, ...
                                opts.SE, panel.observed, model, weightedX, opts.spatialFactor);
  end

  fit = breaks_fit(panel, opts, W, scale, steps);
  [fit.intervals, fit.intervalLabels] = break_intervals(panel, W, fit.breaks, opts, opts.Level, ...
                                                        ypath, Xpath, seg.moments);
  fit.intervalLevel = opts.Level;
  fit.intervalMethod = opts.IntervalMethod;
  if strcmp(selection, 'sequential')
    fit.criterionName = 'sequential';
    fit.sequential = sequential;
  end
  fit.test = [];
  if opts.Test
    fit.test = fit_test(panel, W, opts, fit.breaks, fit.selection);
  elseif opts.testLeftOut
    fit.test = struct('leftOut', ['with unit effects each of the test''s 999 draws runs ', ...
                      'the unit-effects search, whose cost grows as M*T^2 (above 4e6 here): ', ...
                      'ask for it with ''Test'', true, or call panelbrk_test']);
  end
  fit.cd = residual_dependence(panel, fit, coupling);
  if nargout == 0
    panelbrk_summary(fit);
  else
    varargout{1} = fit;
  end
end
