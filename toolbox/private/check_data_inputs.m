function [panel, W, opts] = check_data_inputs(panel, opts)
  % The checks of the data options every toolbox estimation takes (y, X, W, UnitEffects,
  % MinRegimeLength, Names, PeriodLabels, Threads; see data_option_defaults), none needing an
  % estimation; returns Names a cell row, Threads resolved, W checked and symmetric (or [] for
  % the identity) and the panel's period labels replaced by 'PeriodLabels' when given.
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
    error('panelbrk:invalidOption', '''Names'' must be a cell array of %d strings, one per column of X.', K);
  end
  opts.Names = names(:)';
  check_finite(panel.X, 'X', panel, opts.Names);
  opts.UnitEffects = option_logical(opts.UnitEffects, 'UnitEffects');
  opts.TimeEffects = option_logical(opts.TimeEffects, 'TimeEffects');
  opts.Threads = option_number(opts.Threads, 'Threads', 'a whole number, 0 for automatic', ...
                               @(v) v >= 0 && v == fix(v) && isfinite(v));
  if opts.Threads == 0
    opts.Threads = default_threads();
  end
  % The modules take at most the machine's threads, and a count their int holds.
  opts.Threads = min(opts.Threads, 2 ^ 31 - 1);
  check_regressors(panel, opts);
  opts.fglsWeights = [];
  opts.spatialRho = [];
  opts.spatialRhoMethod = '';
  opts.spatialFactor = [];
  if ~isempty(opts.SpatialWeights)
    if ~(isnumeric(opts.W) && isempty(opts.W))
      error('panelbrk:invalidOption', ['Give either ''W'' or ''SpatialWeights'' (which makes ', ...
            'W = (I - rho*Ws)''*(I - rho*Ws)), not both.']);
    end
    [opts.W, opts.spatialRho, opts.spatialRhoMethod, opts.spatialFactor] = ...
        spatial_weight(opts.SpatialWeights, opts.SpatialRho, panel, opts);
  elseif ~isempty(opts.SpatialRho)
    error('panelbrk:invalidOption', ['''SpatialRho'' needs ''SpatialWeights'' (the neighbour ', ...
          'matrix Ws).']);
  end
  if ischar(opts.W) || isa(opts.W, 'string')
    if ~strcmpi(opts.W, 'fgls')
      error('panelbrk:invalidOption', ['W must be a real %d x %d matrix, [] or ''fgls'' ', ...
            '(given: the text ''%s'').'], M, M, char(opts.W));
    end
    % With time effects each period's own fit has its own effect too: a column of ones.
    perPeriod = panel;
    if opts.TimeEffects
      perPeriod.X = [panel.X, reshape(panel.observed', [], 1)];
    end
    opts.fglsWeights = 1 ./ fgls_variances(perPeriod, opts.UnitEffects);
    opts.W = spdiags(opts.fglsWeights(:), 0, M, M);
  end
  [W, opts.weightedX] = check_weight_matrix(opts.W, panel, opts);
  opts.diagonalWeight = isempty(W) || isdiag(W);   % for the tests' default statistic
  check_magnitudes(panel, W, opts.Names);
  if isempty(opts.MinRegimeLength)
    opts.MinRegimeLength = default_regime_length(nnz(any(panel.observed, 2)), T);
  end
  opts.MinRegimeLength = option_number(opts.MinRegimeLength, 'MinRegimeLength', ...
                                       sprintf('a whole number from 1 to %d', T), ...
                                       @(v) v >= 1 && v <= T && v == round(v));
  panel = apply_period_labels(panel, opts.PeriodLabels);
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
  if isnan(A(row, column))
    remedy = ['nothing is dropped silently: pass ''Missing'', ''omit'' to drop the rows with a ', ...
              'NaN (the panel may then be unbalanced), or fill them'];
  else
    remedy = 'an Inf is no missing value: correct or remove those rows';
  end
  error('panelbrk:nonFinite', '%s is %g for unit %s in period %s (%d non-finite values in %s): %s.', ...
        what, A(row, column), panel.unitLabels{unit}, panel.periodLabels{period}, ...
        nnz(~isfinite(A)), name, remedy);
end

% A column that is zero throughout, or with unit effects constant within every unit, or with
% time effects constant within every period, has no coefficient to estimate.
function check_regressors(panel, opts)
  M = panel.M;
  T = panel.T;
  for k = 1:size(panel.X, 2)
    column = panel.X(:, k);
    if all(column == 0)
      error('panelbrk:zeroRegressor', 'Regressor %s (column %d of X) is zero throughout: drop it.', ...
            opts.Names{k}, k);
    end
    if opts.UnitEffects
      byUnit = reshape(column, T, M);
      byUnit(~panel.observed') = NaN;   % max and min skip the pairs not observed
      spread = max(byUnit, [], 1) - min(byUnit, [], 1);
      if all(~(spread > 1e-12 * max(abs(column))))
        error('panelbrk:zeroRegressor', ['Regressor %s (column %d of X) is constant within every ', ...
              'unit, so the unit effects absorb it: drop it (with ''UnitEffects'' there is no ', ...
              'intercept column).'], opts.Names{k}, k);
      end
    end
    if opts.TimeEffects
      byUnit = reshape(column, T, M);
      byUnit(~panel.observed') = NaN;   % max and min skip the pairs not observed
      spread = max(byUnit, [], 2) - min(byUnit, [], 2);
      if all(~(spread > 1e-12 * max(abs(column))))
        error('panelbrk:zeroRegressor', ['Regressor %s (column %d of X) is constant within ', ...
              'every period, so the time effects absorb it: drop it (with ''TimeEffects'' ', ...
              'there is no intercept column, and a trend or any variable common to all units ', ...
              'of a period is not identified).'], opts.Names{k}, k);
      end
      if opts.UnitEffects && additive(column, panel.observed)
        error('panelbrk:zeroRegressor', ['Regressor %s (column %d of X) is the sum of a ', ...
              'part constant within units and a part constant within periods, so the unit ', ...
              'and time effects absorb it together: drop it.'], opts.Names{k}, k);
      end
    end
  end
end

% Whether the column (stacked unit by unit) is, on the observed pairs, the sum of a part
% constant within units and a part constant within periods: the residual of its least squares
% on unit dummies and the dummies of periods 2..T (sparse) vanishes.
function yes = additive(column, observed)
  [M, T] = size(observed);
  rows = find(reshape(observed', [], 1));
  unit = floor((rows - 1) / T) + 1;
  period = rows - (unit - 1) * T;
  n = numel(rows);
  later = period > 1;
  dummies = [sparse(1:n, unit, 1, n, M), sparse(find(later), period(later) - 1, 1, n, T - 1)];
  x = column(rows);
  residual = x - dummies * (dummies \ x);
  yes = all(abs(residual) <= 1e-10 * max(abs(x)));
end

function panel = apply_period_labels(panel, labels)
  T = panel.T;
  if isempty(labels)
    return;
  end
  if isa(labels, 'string')
    labels = cellstr(labels);
  end
  if numel(labels) ~= T || ~(iscellstr(labels) || isnumeric(labels) && isreal(labels))
    error('panelbrk:invalidOption', '''PeriodLabels'' must hold %d labels (numbers or strings), one per period.', T);
  end
  if iscellstr(labels)
    panel.periodLabels = labels(:);
    panel.periodValues = (1:T)';
  else
    panel.periodLabels = arrayfun(@(v) sprintf('%g', v), double(labels(:)), 'UniformOutput', false);
    panel.periodValues = double(labels(:));
  end
  panel.omitted.periods = panel.periodLabels(panel.omittedPeriods);
end

% The one trimming rule of the estimator and the tests: 2 periods with bootstrap_min_units units
% or more (the bootstrap needs no trimming); with fewer, a single series included, 15% of the
% periods (at least 2), as Bai and Perron (2003) and strucchange trim, which the asymptotic
% critical values assume.
function h = default_regime_length(M, T)
  h = 2;
  if M < bootstrap_min_units()
    h = max(2, floor(0.15 * T));
  end
end
