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
  if M < K
    error('panelbrk:tooFewUnits', ['The panel has %d units for %d regressors: a period''s ', ...
          'coefficients need at least as many units as regressors; drop regressors.'], M, K);
  end
  opts.UnitEffects = option_logical(opts.UnitEffects, 'UnitEffects');
  opts.Threads = option_number(opts.Threads, 'Threads', 'a whole number, 0 for automatic', ...
                               @(v) v >= 0 && v == fix(v) && isfinite(v));
  if opts.Threads == 0
    opts.Threads = default_threads();
  end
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
    opts.fglsWeights = 1 ./ fgls_variances(panel, opts.UnitEffects);
    opts.W = spdiags(opts.fglsWeights(:), 0, M, M);
  end
  [W, opts.weightedX] = check_weight_matrix(opts.W, panel, opts);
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

% A column that is zero throughout, or with unit effects constant within every unit, has no
% coefficient to estimate.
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
  end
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
