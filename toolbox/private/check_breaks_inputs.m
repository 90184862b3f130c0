function [panel, W, opts] = check_breaks_inputs(panel, opts)
  % Every check of a panelbrk_breaks call that needs no estimation, in the order the help lists
  % the errors; returns the options in the form the estimation uses (Names a cell row, Threads
  % resolved, Weights 'adaptive' or a double vector, ...) and W checked and symmetric, or []
  % for the identity. The panel's period labels are replaced by 'PeriodLabels' when given.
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
  if M < K + opts.TimeEffects
    if opts.TimeEffects
      error('panelbrk:tooFewUnits', ['The panel has %d units for %d regressors and a time ', ...
            'effect (''TimeEffects''): a period''s coefficients need more units than ', ...
            'regressors; drop regressors.'], M, K);
    end
    error('panelbrk:tooFewUnits', ['The panel has %d units for %d regressors: a period''s ', ...
          'coefficients need at least as many units as regressors; drop regressors.'], M, K);
  end
  opts.Threads = option_number(opts.Threads, 'Threads', 'a whole number, 0 for automatic', ...
                               @(v) v >= 0 && v == fix(v) && isfinite(v));
  if opts.Threads == 0
    opts.Threads = default_threads();
  end
  check_regressors(panel, opts);
  opts.fglsWeights = [];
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
    opts.W = diag(opts.fglsWeights);
  end
  W = check_weight_matrix(opts.W, panel, opts);
  check_magnitudes(panel, W);

  if ischar(opts.Weights) || isa(opts.Weights, 'string')
    if ~strcmpi(opts.Weights, 'adaptive')
      error('panelbrk:invalidOption', '''Weights'' must be ''adaptive'' or a vector of %d positive weights.', T - 1);
    end
    opts.Weights = 'adaptive';
  elseif ~isnumeric(opts.Weights) || ~isreal(opts.Weights) || numel(opts.Weights) ~= T - 1 || ...
         ~all(isfinite(opts.Weights(:))) || any(opts.Weights(:) <= 0)
    error('panelbrk:invalidOption', '''Weights'' must be ''adaptive'' or a vector of %d positive finite weights.', T - 1);
  else
    opts.Weights = double(opts.Weights);
  end
  opts.AdaptiveExponent = option_number(opts.AdaptiveExponent, 'AdaptiveExponent', ...
                                        'a positive number', @(v) v > 0 && isfinite(v));
  opts.MinRegimeLength = option_number(opts.MinRegimeLength, 'MinRegimeLength', ...
                                       sprintf('a whole number from 1 to %d', T), ...
                                       @(v) v >= 1 && v <= T && v == round(v));
  [opts.NumBreaks, opts.Dates] = check_breaks_asked(opts.NumBreaks, opts.Dates, T, ...
                                                    opts.MinRegimeLength);
  check_degrees_of_freedom(panel, K, opts);
  if ~isempty(opts.Lambda) && (~isnumeric(opts.Lambda) || ~isreal(opts.Lambda) || ...
                               ~all(isfinite(opts.Lambda(:))) || any(opts.Lambda(:) < 0))
    error('panelbrk:invalidOption', '''Lambda'' must be a vector of non-negative finite penalty levels.');
  end
  opts.Lambda = double(opts.Lambda);
  if ~isempty(opts.Lambda) && ~isvector(opts.Lambda)
    error('panelbrk:invalidOption', ['''Lambda'' must be a vector of penalty levels; it was ', ...
          'given as a %s matrix.'], size_text(opts.Lambda));
  end
  opts.Criterion = option_choice(opts.Criterion, 'Criterion', {'bic', 'lwz'});
  opts.Method = option_choice(opts.Method, 'Method', {'certified', 'sweeps'});
  opts.SE = se_choice(opts.SE, opts.SELags, nnz(any(panel.observed, 2)), T, opts.UnitEffects);
  panel = apply_period_labels(panel, opts.PeriodLabels);
  check_observed_pattern(panel, opts);
end

% 'NumBreaks' (a whole number of breaks that regimes of h periods allow) and 'Dates'
% (increasing first periods 2..T of regimes 2..m+1, every regime at least h periods), not both.
function [numBreaks, dates] = check_breaks_asked(numBreaks, dates, T, h)
  most = floor(T / h) - 1;
  if ~isempty(numBreaks)
    numBreaks = option_number(numBreaks, 'NumBreaks', 'a whole number of breaks (0 or more)', ...
                              @(v) v >= 0 && v == round(v));
    if numBreaks > most
      error('panelbrk:tooManyBreaks', ['''NumBreaks'' is %d, but %d periods in regimes of at ', ...
            'least %d periods (''MinRegimeLength'') allow at most %d breaks.'], numBreaks, T, h, most);
    end
  end
  if isempty(dates)
    dates = [];
    return;
  end
  if ~isempty(numBreaks)
    error('panelbrk:invalidOption', ['Give ''NumBreaks'' or ''Dates'', not both: the dates fix ', ...
          'the number of breaks.']);
  end
  if ~isnumeric(dates) || ~isreal(dates) || ~isvector(dates)
    error('panelbrk:invalidOption', '''Dates'' must be a vector of periods (whole numbers 2..%d).', T);
  end
  dates = double(full(dates(:)'));
  bad = find(~(dates >= 2 & dates <= T & dates == round(dates)), 1);
  if ~isempty(bad)
    error('panelbrk:datesOutOfRange', ['''Dates'' element %d is %g: a break date is the first ', ...
          'period of a new regime, a whole number from 2 to T = %d (periods are counted from ', ...
          '1, in the order of fit.periodLabels).'], bad, dates(bad), T);
  end
  bad = find(diff(dates) <= 0, 1);
  if ~isempty(bad)
    error('panelbrk:datesNotIncreasing', '''Dates'' must increase; element %d (%g) follows %g.', ...
          bad + 1, dates(bad + 1), dates(bad));
  end
  lengths = diff([1, dates, T + 1]);
  short = find(lengths < h, 1);
  if ~isempty(short)
    edges = [1, dates, T + 1];
    error('panelbrk:regimeTooShort', ['''Dates'' make regime %d (periods %d to %d) shorter ', ...
          'than %d periods (''MinRegimeLength'').'], short, edges(short), edges(short + 1) - 1, h);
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

% With time effects the model needs residual degrees of freedom beyond the effects and the
% regimes' coefficients (the fewest regimes: those 'NumBreaks' or 'Dates' fix, else one).
% Without time effects the tooFewUnits check already leaves some.
function check_degrees_of_freedom(panel, K, opts)
  if ~opts.TimeEffects
    return;
  end
  T = panel.T;
  m = numel(opts.Dates);
  if ~isempty(opts.NumBreaks)
    m = opts.NumBreaks;
  end
  units = nnz(any(panel.observed, 2));
  effects = effect_count(struct('unitEffects', opts.UnitEffects, 'timeEffects', true, ...
                                'observedUnits', units, 'T', T));
  if panel.N <= effects + K * (m + 1)
    what = sprintf('%d time effects', T);
    if opts.UnitEffects
      what = sprintf('%d unit and %d time effects (%d free, one level is shared)', units, T, effects);
    end
    error('panelbrk:tooFewPeriods', ['%d periods of %d units give %d observations, no more ', ...
          'than the %s and the %d coefficients of %d regime(s) of %d regressors: nothing is ', ...
          'left to estimate the noise; use more periods, fewer regressors or fewer breaks.'], ...
          T, units, panel.N, what, K * (m + 1), m + 1, K);
  end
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

function text = size_text(value)
  text = sprintf('%dx', size(value));
  text = text(1:end - 1);
end
