function varargout = panelbrk_breaks(y, X, varargin)
%PANELBRK_BREAKS Date the common structural breaks of a panel regression, with regime
%   coefficients, clustered standard errors and the whole lambda path.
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
%          1/(2*M*T) * sum_t (y_t - X_t*beta_t)' * W * (y_t - X_t*beta_t)
%              + lambda * sum_{t=2..T} w(t-1) * norm(beta_t - beta_{t-1})
%        (panelbrk_path). The breaks at a lambda are the changes the solver leaves non-zero
%        (its zeros are exact). Each break set is refitted by least squares, one coefficient
%        vector per regime, and the lambda with the lowest criterion is chosen; the model
%        without breaks is always a candidate.
%     2. From the chosen lambda's breaks: regimes shorter than MinRegimeLength are merged,
%        breaks are dropped one at a time while that lowers the criterion, then added one at a
%        time (at the best period) while that lowers it, and each break is moved to the period
%        between its neighbours with the smallest weighted SSR, pass after pass until nothing
%        moves; all this is repeated until the breaks stay put. The lasso alone over-selects in
%        long panels, and its date of a break is often a period off; in the simulation study
%        this step reached the lowest criterion of an exhaustive search over all break dates in
%        every replication.
%   The penalty is not scale-free, so the lasso path is computed with the regressors divided by
%   their standard deviations (a constant column by its value); every coefficient reported is
%   in the units of X. The refits, the SSR and the criterion use the same W as the path.
%
%   Data
%     y, X     N x 1 responses and N x K regressors (include a column of ones for an
%              intercept). With T, the rows are stacked unit by unit (all T periods of unit 1,
%              then unit 2, ...), N = M*T. With 'Units' and 'Periods' (numeric vectors or cell
%              arrays of strings, one identifier per row), the rows may come in any order; they
%              are sorted by unit, then period, and the panel must be balanced. Units and
%              periods are then taken in sorted order of their identifiers.
%
%   Options (name-value pairs)
%     'W'                 M x M positive semidefinite weight matrix between the units of a
%                         period, in the order of the units; [] (default) is the identity. A
%                         non-symmetric W is used as (W + W')/2, which gives the same weighted
%                         sums of squares, with a warning.
%     'Weights'           'adaptive' (default) or a vector of T-1 positive break weights;
%                         weight j scales the penalty on the change from period j to j+1.
%                         Adaptive weights are w(j) = 1/norm(b_{j+1} - b_j)^g, b_t the exact
%                         unpenalised least-squares fit of period t alone (standardised units).
%     'AdaptiveExponent'  g above, default 1 (in the simulation study exponent 1 picked the
%                         right number of breaks at least as often as 2 in 23 of 24 designs;
%                         after step 2 the two differ little).
%     'Lambda'            the grid of penalty levels. Default: 40 levels spaced
%                         logarithmically from lambdaMax, the exact smallest lambda at which
%                         no break survives, down to lambdaMax/1000.
%     'Criterion'         'bic' (default) or 'lwz', with N = M*T observations, SSR the
%                         weighted sum of squared residuals of the refit, m breaks and
%                         p = K*(m+1) + m parameters (+ M with unit effects):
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
%     'Method'            'certified' (default): the exact path solver with a certificate per
%                         lambda. 'sweeps': the bit-exact block coordinate descent of
%                         panelbrk, started from zeros at every lambda (slower; its
%                         tolerance is a step size, not an error bound).
%     'MinRegimeLength'   the fewest periods a regime may have, default 2 (a one-period
%                         "regime" is an outlying period, not a regime; the study found 1 and
%                         2 alike). Break sets whose regimes would have collinear regressors
%                         are never chosen.
%     'UnitEffects'       false (default) or true for a fixed effect per unit (see below).
%     'Names'             cell array of K regressor names, default {'x1', ..., 'xK'}.
%     'PeriodLabels'      T period labels, numeric (e.g. years) or a cell array of strings, in
%                         period order. Default: the sorted 'Periods', or 1..T.
%     'Threads'           the most threads the solver may use; 0 (default) for automatic, as
%                         for panelbrk_path: PANELBRK_NUM_THREADS when set, else every
%                         hardware thread, except inside a parallel worker: there the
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
%   coefficients do not change, so in step 1 it only proposes breaks; step 2 dates them on the
%   exact fit. X must then have no column that is constant within every unit (an intercept is
%   absorbed by the unit effects).
%
%   fit, a struct with fields
%     breaks          1 x m first periods (1..T) of regimes 2..m+1
%     breakLabels     their period labels (cell array of strings)
%     regimes         1 x (m+1) struct array: first, last (periods), firstLabel, lastLabel,
%                     coef (1 x K, least-squares refit), se (1 x K, clustered by unit:
%                     sandwich with scores sum_t (W*X_t)_i'*e_it and the factor
%                     M/(M-1)*(N-1)/(N-P), P = K*(m+1)), penalised (1 x K, mean over the
%                     regime's periods of the penalised path at the chosen lambda)
%     ssr, criterion  weighted SSR and criterion value of the final breaks
%     lambda          the chosen lambda (whose breaks step 2 started from)
%     lassoBreaks     the breaks at that lambda, before step 2
%     lambdaMax       the exact smallest lambda at which no break survives
%     path            the grid: lambda, numBreaks, ssr, criterion (column vectors) and breaks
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
%     covariance      the clustered covariance of the regime coefficients, stacked regime by
%                     regime (K*(m+1) square)
%     and the settings: criterionName, method, adaptiveExponent, minRegimeLength, unitEffects,
%     names, periodLabels, periodValues, unitLabels, M, T, K.
%
%   Errors, all raised before any estimation (identifier: cause and remedy in the message):
%     panelbrk:badResponse, panelbrk:badRegressors, panelbrk:sizeMismatch, panelbrk:badPeriods,
%     panelbrk:badIdentifier      shapes and types of y, X, T, 'Units', 'Periods'
%     panelbrk:duplicateObservation, panelbrk:unbalancedPanel
%                                 a (unit, period) pair given twice, or missing
%     panelbrk:nonFinite          NaN or Inf in y, X or W (the unit and period are named)
%     panelbrk:tooFewPeriods      T < 2
%     panelbrk:tooFewUnits        fewer units than regressors
%     panelbrk:zeroRegressor      a column of X that is all zero (or, with unit effects,
%                                 constant within every unit)
%     panelbrk:rankDeficient      collinear regressors over the whole panel, or, for adaptive
%                                 weights, within a period
%     panelbrk:badW, panelbrk:notPositiveSemidefinite   W of the wrong size, or indefinite
%     panelbrk:badOption          an unknown option or a value it cannot take
%     panelbrk:notBuilt           the panelbrk_path module is not on the path
%   Warnings: panelbrk:asymmetricW, panelbrk:notConverged (a lambda of the path whose solution
%   did not meet the tolerance).
%
%   Example (Produc data, see examples/produc_breaks.m):
%     fit = panelbrk_breaks(log(gsp), [ones(N,1), log([pcap, pc, emp]), unemp], ...
%                           'Units', state, 'Periods', year);
%     panelbrk_summary(fit); panelbrk_plot(fit, 'File', 'produc');
%
%   See also PANELBRK_SUMMARY, PANELBRK_PLOT, PANELBRK_PATH, PANELBRK.

  [panel, opts] = parse_call(y, X, varargin);
  M = panel.M;
  T = panel.T;
  K = size(panel.X, 2);
  [panel, W, opts] = check_inputs(panel, opts);
  if ~exist('panelbrk_path', 'file')
    error('panelbrk:notBuilt', ['panelbrk_path is not on the path: build the modules with make.m ', ...
                                '(or CMake) and add the folder holding them to the path.']);
  end

  % The penalised path sees standardised (and, with unit effects, demeaned) regressors.
  Xpath = panel.X;
  ypath = panel.y;
  if opts.UnitEffects
    Xpath = demean_units(Xpath, T, M);
    ypath = demean_units(ypath, T, M);
    scale = sqrt(mean(Xpath .^ 2, 1));
  else
    scale = std(panel.X, 1, 1);
    constant = scale <= 1e-12 * max(abs(panel.X), [], 1);
    scale(constant) = abs(panel.X(1, constant));
  end
  Xpath = Xpath ./ scale;
  pathTables = period_tables(ypath, Xpath, W, M, T, false);
  fitTables = pathTables;
  if opts.UnitEffects
    fitTables = period_tables(panel.y, panel.X ./ scale, W, M, T, true);
  end
  if ~isfinite(regime_ssr(fitTables, 1))
    error('panelbrk:rankDeficient', ['The regressors are collinear over the whole panel%s: ', ...
          'drop or combine the columns of X that are linear combinations of the others.'], ...
          effects_note(opts.UnitEffects));
  end

  unpenalised = NaN(T, K);
  for t = 1:T
    if rcond(pathTables.A(:, :, t)) >= 1e-12
      unpenalised(t, :) = (pathTables.A(:, :, t) \ pathTables.b(:, t))';
    end
  end
  if ischar(opts.Weights)
    collinear = find(any(isnan(unpenalised), 2), 1);
    if ~isempty(collinear)
      error('panelbrk:rankDeficient', ['The regressors are collinear within period %s, so the ', ...
            'per-period fit behind the adaptive weights does not exist: drop the regressor that ', ...
            'does not vary across units there, or pass ''Weights'' as a vector of T-1 weights.'], ...
            panel.periodLabels{collinear});
    end
    jumps = sqrt(sum(diff(unpenalised, 1, 1) .^ 2, 2));
    jumps = max(jumps, eps * max(jumps));
    weights = 1 ./ jumps .^ opts.AdaptiveExponent;
  else
    weights = opts.Weights(:);
  end

  % The exact lambdaMax: the largest scaled gradient of a change at the pooled fit.
  S = pathTables.cumA(:, :, T + 1);
  c = pathTables.cumb(:, T + 1);
  pooled = S \ c;
  lambdaMax = 0;
  for j = 2:T
    gradient = (S - pathTables.cumA(:, :, j)) * pooled - (c - pathTables.cumb(:, j));
    lambdaMax = max(lambdaMax, norm(gradient) / (M * T) / weights(j - 1));
  end
  if isempty(opts.Lambda)
    lambdas = lambdaMax * logspace(0, -3, 40)';
  else
    lambdas = sort(unique(opts.Lambda(:)), 'descend');
  end

  if strcmp(opts.Method, 'certified')
    [Theta, info] = panelbrk_path(ypath, Xpath, W, lambdas, weights, 'Method', 'certified', ...
                                  'Threads', opts.Threads);
  else
    [Theta, info] = panelbrk_path(ypath, Xpath, W, lambdas, weights, 'Method', 'sweeps', ...
                                  'Tol', 1e-10, 'MaxSweeps', 1e5, 'WarmStart', false, ...
                                  'Threads', opts.Threads);
  end
  if ~all(info.converged)
    warning('panelbrk:notConverged', ['%d of the %d lambdas did not meet the solver''s ', ...
            'tolerance; their breaks may be unreliable (fit.convergence has the details).'], ...
            nnz(~info.converged), numel(lambdas));
  end

  % Step 1: the refit and criterion of every lambda's breaks, and the no-break model.
  L = numel(lambdas);
  grid = struct('lambda', lambdas, 'numBreaks', zeros(L, 1), 'ssr', zeros(L, 1), ...
                'criterion', zeros(L, 1));
  grid.breaks = cell(L, 1);
  changeNorms = zeros(T - 1, L);
  cache = NaN(T, T);
  for l = 1:L
    changes = Theta(2:end, :, l);
    changeNorms(:, l) = sqrt(sum(changes .^ 2, 2));
    grid.breaks{l} = find(any(changes ~= 0, 2))' + 1;
    grid.numBreaks(l) = numel(grid.breaks{l});
    [grid.ssr(l), cache] = partition_ssr(fitTables, grid.breaks{l}, cache);
    grid.criterion(l) = information_criterion(opts.Criterion, grid.ssr(l), grid.numBreaks(l), fitTables);
  end
  if ~any(grid.numBreaks == 0)
    ssr0 = regime_ssr(fitTables, 1);
    grid.lambda = [info.lambdaMax; grid.lambda];
    grid.numBreaks = [0; grid.numBreaks];
    grid.ssr = [ssr0; grid.ssr];
    grid.criterion = [information_criterion(opts.Criterion, ssr0, 0, fitTables); grid.criterion];
    grid.breaks = [{zeros(1, 0)}; grid.breaks];
    changeNorms = [zeros(T - 1, 1), changeNorms];
    Theta = cat(3, [pooled'; zeros(T - 1, K)], Theta);
  end
  [~, chosen] = min(grid.criterion);
  thetaChosen = Theta(:, :, chosen);
  lassoBreaks = grid.breaks{chosen};

  % Step 2, then the refit in the units of X.
  breaks = refine_breaks(fitTables, lassoBreaks, opts.Criterion, opts.MinRegimeLength, cache);
  starts = [1, breaks];
  refit = refit_regimes(panel.y, panel.X, W, M, T, starts, opts.UnitEffects);
  lasts = [breaks - 1, T];

  penalisedPath = cumsum(thetaChosen, 1) ./ scale;
  regimeOf = cumsum(accumarray(starts(:), 1, [T, 1]));
  labels = panel.periodLabels;
  regimes = struct('first', num2cell(starts), 'last', num2cell(lasts), ...
                   'firstLabel', labels(starts)', 'lastLabel', labels(lasts)');
  for r = 1:numel(starts)
    regimes(r).coef = refit.coef(r, :);
    regimes(r).se = refit.se(r, :);
    regimes(r).penalised = mean(penalisedPath(starts(r):lasts(r), :), 1);
  end

  fit = struct();
  fit.breaks = breaks;
  fit.breakLabels = labels(breaks)';
  fit.regimes = regimes;
  fit.ssr = refit.ssr;
  fit.criterion = information_criterion(opts.Criterion, refit.ssr, numel(breaks), fitTables);
  fit.lambda = grid.lambda(chosen);
  fit.lassoBreaks = lassoBreaks;
  fit.lambdaMax = info.lambdaMax;
  fit.path = grid;
  fit.Theta = thetaChosen ./ scale;
  fit.penalisedPath = penalisedPath;
  fit.unpenalised = unpenalised ./ scale;
  fit.refitted = refit.coef(regimeOf, :);
  fit.changeNorms = changeNorms;
  fit.convergence = info;
  fit.weights = weights;
  fit.scale = scale;
  fit.covariance = refit.covariance;
  fit.criterionName = opts.Criterion;
  fit.method = opts.Method;
  fit.adaptiveExponent = opts.AdaptiveExponent;
  if ~ischar(opts.Weights)
    fit.adaptiveExponent = [];
  end
  fit.minRegimeLength = opts.MinRegimeLength;
  fit.unitEffects = opts.UnitEffects;
  fit.weighted = ~isempty(W);
  fit.names = opts.Names;
  fit.periodLabels = labels;
  fit.periodValues = panel.periodValues;
  fit.unitLabels = panel.unitLabels;
  fit.M = M;
  fit.T = T;
  fit.K = K;
  if nargout == 0
    panelbrk_summary(fit);
  else
    varargout{1} = fit;
  end
end

function [panel, opts] = parse_call(y, X, args)
  T = [];
  if ~isempty(args) && ~ischar(args{1}) && ~isa(args{1}, 'string')
    T = args{1};
    args = args(2:end);
  end
  opts = struct('Units', [], 'Periods', [], 'W', [], 'Weights', 'adaptive', ...
                'AdaptiveExponent', 1, 'Lambda', [], 'Criterion', 'bic', ...
                'Method', 'certified', 'MinRegimeLength', 2, 'UnitEffects', false, ...
                'Names', [], 'PeriodLabels', [], 'Threads', 0);
  known = fieldnames(opts);
  if mod(numel(args), 2) ~= 0
    error('panelbrk:badOption', 'Options come in name-value pairs; one name has no value.');
  end
  for n = 1:2:numel(args)
    name = args{n};
    if isa(name, 'string')
      name = char(name);
    end
    match = [];
    if ischar(name)
      match = find(strcmpi(name, known));
    end
    if isempty(match)
      error('panelbrk:badOption', 'Unknown option %s; the options are: %s.', ...
            describe(name), strjoin(known', ', '));
    end
    opts.(known{match}) = args{n + 1};
  end
  if isempty(T)
    if isempty(opts.Units) || isempty(opts.Periods)
      error('panelbrk:badOption', ['Give the number of periods T (for rows stacked unit by ', ...
            'unit), or both ''Units'' and ''Periods''.']);
    end
  elseif ~isempty(opts.Units) || ~isempty(opts.Periods)
    error('panelbrk:badOption', 'Give either T or ''Units'' and ''Periods'', not both.');
  end
  panel = arrange_panel(y, X, T, opts.Units, opts.Periods);
end

function [panel, W, opts] = check_inputs(panel, opts)
  M = panel.M;
  T = panel.T;
  K = size(panel.X, 2);
  if T < 2
    error('panelbrk:tooFewPeriods', ['The panel has %d period: breaks need at least 2 periods; ', ...
          'check T or ''Periods''.'], T);
  end
  check_finite(panel.y, 'y', panel, {'y'});
  names = opts.Names;
  if isempty(names)
    names = arrayfun(@(k) sprintf('x%d', k), 1:K, 'UniformOutput', false);
  end
  if isa(names, 'string')
    names = cellstr(names);
  end
  if ~iscellstr(names) || numel(names) ~= K
    error('panelbrk:badOption', '''Names'' must be a cell array of %d strings, one per column of X.', K);
  end
  opts.Names = names(:)';
  check_finite(panel.X, 'X', panel, opts.Names);
  if M < K
    error('panelbrk:tooFewUnits', ['The panel has %d units for %d regressors: a period''s ', ...
          'coefficients need at least as many units as regressors; drop regressors.'], M, K);
  end
  opts.UnitEffects = logical_option(opts.UnitEffects, 'UnitEffects');
  if ~isnumeric(opts.Threads) || ~isscalar(opts.Threads) || ~(opts.Threads >= 0) || ...
     opts.Threads ~= fix(opts.Threads)
    error('panelbrk:badOption', '''Threads'' must be a whole number, 0 for automatic.');
  end
  if opts.Threads == 0
    opts.Threads = default_threads();
  end
  for k = 1:K
    column = panel.X(:, k);
    if all(column == 0)
      error('panelbrk:zeroRegressor', 'Regressor %s (column %d of X) is zero throughout: drop it.', ...
            opts.Names{k}, k);
    end
    if opts.UnitEffects
      byUnit = reshape(column, T, M);
      if all(max(byUnit, [], 1) - min(byUnit, [], 1) <= 1e-12 * max(abs(column)))
        error('panelbrk:zeroRegressor', ['Regressor %s (column %d of X) is constant within every ', ...
              'unit, so the unit effects absorb it: drop it (with ''UnitEffects'' there is no ', ...
              'intercept column).'], opts.Names{k}, k);
      end
    end
  end

  W = opts.W;
  if ~isempty(W)
    if ~isnumeric(W) || ~isreal(W) || ~isequal(size(W), [M, M])
      error('panelbrk:badW', 'W must be a real %d x %d matrix (one row and column per unit), or [].', M, M);
    end
    W = double(full(W));
    [i, j] = find(~isfinite(W), 1);
    if ~isempty(i)
      error('panelbrk:nonFinite', ['W(%d,%d), the weight between units %s and %s, is %g: ', ...
             'give finite weights.'], i, j, panel.unitLabels{i}, panel.unitLabels{j}, W(i, j));
    end
    if ~isequal(W, W')
      warning('panelbrk:asymmetricW', ['W is not symmetric: using (W + W'')/2, which gives the ', ...
              'same weighted sums of squares.']);
      W = (W + W') / 2;
    end
    eigenvalues = eig(W);
    if min(eigenvalues) < -1e-10 * max(abs(eigenvalues))
      error('panelbrk:notPositiveSemidefinite', ['W has a negative eigenvalue (%g): weighted ', ...
            'least squares needs a positive semidefinite W; use a covariance-type matrix.'], ...
            min(eigenvalues));
    end
    if isequal(W, eye(M))
      W = [];
    end
  end

  if ischar(opts.Weights) || isa(opts.Weights, 'string')
    if ~strcmpi(opts.Weights, 'adaptive')
      error('panelbrk:badOption', '''Weights'' must be ''adaptive'' or a vector of %d positive weights.', T - 1);
    end
    opts.Weights = 'adaptive';
  elseif ~isnumeric(opts.Weights) || ~isreal(opts.Weights) || numel(opts.Weights) ~= T - 1 || ...
         ~all(isfinite(opts.Weights(:))) || any(opts.Weights(:) <= 0)
    error('panelbrk:badOption', '''Weights'' must be ''adaptive'' or a vector of %d positive finite weights.', T - 1);
  else
    opts.Weights = double(opts.Weights);
  end
  check_number(opts.AdaptiveExponent, 'AdaptiveExponent', 'a positive number', ...
               @(v) v > 0 && isfinite(v));
  check_number(opts.MinRegimeLength, 'MinRegimeLength', sprintf('a whole number from 1 to %d', T), ...
               @(v) v >= 1 && v <= T && v == round(v));
  opts.MinRegimeLength = double(opts.MinRegimeLength);
  if ~isempty(opts.Lambda) && (~isnumeric(opts.Lambda) || ~isreal(opts.Lambda) || ...
                               ~all(isfinite(opts.Lambda(:))) || any(opts.Lambda(:) < 0))
    error('panelbrk:badOption', '''Lambda'' must be a vector of non-negative finite penalty levels.');
  end
  opts.Lambda = double(opts.Lambda);
  opts.Criterion = choice(opts.Criterion, 'Criterion', {'bic', 'lwz'});
  opts.Method = choice(opts.Method, 'Method', {'certified', 'sweeps'});

  labels = opts.PeriodLabels;
  if isempty(labels)
    return;
  end
  if isa(labels, 'string')
    labels = cellstr(labels);
  end
  if numel(labels) ~= T || ~(iscellstr(labels) || isnumeric(labels) && isreal(labels))
    error('panelbrk:badOption', '''PeriodLabels'' must hold %d labels (numbers or strings), one per period.', T);
  end
  if iscellstr(labels)
    panel.periodLabels = labels(:);
    panel.periodValues = (1:T)';
  else
    panel.periodLabels = arrayfun(@(v) sprintf('%g', v), double(labels(:)), 'UniformOutput', false);
    panel.periodValues = double(labels(:));
  end
end

function check_finite(A, name, panel, columnNames)
  [row, column] = find(~isfinite(A), 1);
  if isempty(row)
    return;
  end
  T = panel.T;
  unit = floor((row - 1) / T) + 1;
  period = row - (unit - 1) * T;
  what = name;
  if size(A, 2) > 1
    what = sprintf('X (regressor %s)', columnNames{column});
  end
  error('panelbrk:nonFinite', ['%s is %g for unit %s in period %s (%d non-finite values in %s): ', ...
        'nothing is dropped silently; remove or fill those observations so the panel stays ', ...
        'balanced.'], what, A(row, column), panel.unitLabels{unit}, panel.periodLabels{period}, ...
        nnz(~isfinite(A)), name);
end

function value = logical_option(value, name)
  if ~(islogical(value) || isnumeric(value)) || ~isscalar(value) || ~any(value == [0, 1])
    error('panelbrk:badOption', '''%s'' must be true or false.', name);
  end
  value = logical(value);
end

function check_number(value, name, what, valid)
  if ~isnumeric(value) || ~isreal(value) || ~isscalar(value) || ~valid(double(value))
    error('panelbrk:badOption', '''%s'' must be %s.', name, what);
  end
end

function value = choice(value, name, allowed)
  if isa(value, 'string')
    value = char(value);
  end
  if ~ischar(value) || ~any(strcmpi(value, allowed))
    error('panelbrk:badOption', '''%s'' must be one of: %s.', name, strjoin(allowed, ', '));
  end
  value = lower(value);
end

function text = describe(name)
  if ischar(name)
    text = ['''', name, ''''];
  else
    text = sprintf('of class %s', class(name));
  end
end

function note = effects_note(unitEffects)
  note = '';
  if unitEffects
    note = ' (with the unit effects)';
  end
end

