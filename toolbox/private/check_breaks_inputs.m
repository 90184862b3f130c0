function [panel, W, opts] = check_breaks_inputs(panel, opts)
  % Every check of a panelbrk_breaks call that needs no estimation, in the order the help lists
  % the errors; returns the options in the form the estimation uses (Names a cell row, Threads
  % resolved, Weights 'adaptive' or a double vector, ...) and W checked and symmetric, or []
  % for the identity. The panel's period labels are replaced by 'PeriodLabels' when given.
  [panel, W, opts] = check_data_inputs(panel, opts);
  M = panel.M;
  T = panel.T;
  K = size(panel.X, 2);
  if M < K + opts.TimeEffects
    if opts.TimeEffects
      error('panelbrk:tooFewUnits', ['The panel has %d units for %d regressors and a time ', ...
            'effect (''TimeEffects''): a period''s coefficients need more units than ', ...
            'regressors; drop regressors.'], M, K);
    end
    error('panelbrk:tooFewUnits', ['The panel has %d units for %d regressors: a period''s ', ...
          'coefficients need at least as many units as regressors; drop regressors.'], M, K);
  end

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
  [opts.NumBreaks, opts.Dates] = check_breaks_asked(opts.NumBreaks, opts.Dates, opts.datesGiven, ...
                                                    panel, opts.MinRegimeLength);
  if ~isempty(opts.Lambda) && (~isnumeric(opts.Lambda) || ~isreal(opts.Lambda) || ...
                               ~all(isfinite(opts.Lambda(:))) || any(opts.Lambda(:) < 0))
    error('panelbrk:invalidOption', '''Lambda'' must be a vector of non-negative finite penalty levels.');
  end
  opts.Lambda = double(opts.Lambda);
  if ~isempty(opts.Lambda) && ~isvector(opts.Lambda)
    error('panelbrk:invalidOption', ['''Lambda'' must be a vector of penalty levels; it was ', ...
          'given as a %s matrix.'], size_text(opts.Lambda));
  end
  opts.Criterion = option_choice(opts.Criterion, 'Criterion', {'bic', 'lwz', 'sequential'});
  opts.Level = option_number(opts.Level, 'Level', 'a number strictly between 0 and 1', ...
                             @(v) v > 0 && v < 1);
  opts.Method = option_choice(opts.Method, 'Method', {'certified', 'sweeps'});
  opts.IntervalMethod = option_choice(opts.IntervalMethod, 'IntervalMethod', {'lr', 'bai'});
  opts.constant = constant_regressors(opts.Constant, opts.Names, K, opts);
  opts.testLeftOut = false;
  if isempty(opts.Test)
    opts.Test = fit_test_by_default(panel, opts);
    opts.testLeftOut = ~opts.Test;
  end
  opts.Test = option_logical(opts.Test, 'Test');
  opts.SE = se_choice(opts.SE, opts.SELags, nnz(any(panel.observed, 2)), T, opts.UnitEffects);
  check_observed_pattern(panel, opts);
  check_degrees_of_freedom(panel, K, opts);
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

% 'NumBreaks' (a whole number of breaks that regimes of h periods allow) and 'Dates'
% (increasing first periods 2..T of regimes 2..m+1, or their labels, every regime at least h
% periods; [] given: no break, as 'NumBreaks', 0), not both.
function [numBreaks, dates] = check_breaks_asked(numBreaks, dates, datesGiven, panel, h)
  T = panel.T;
  most = floor(T / h) - 1;
  if ~isempty(numBreaks)
    numBreaks = option_number(numBreaks, 'NumBreaks', 'a whole number of breaks (0 or more)', ...
                              @(v) v >= 0 && v == round(v));
    if numBreaks > most
      error('panelbrk:tooManyBreaks', ['''NumBreaks'' is %d, but %d periods in regimes of at ', ...
            'least %d periods (''MinRegimeLength'') allow at most %d breaks.'], numBreaks, T, h, most);
    end
  end
  if datesGiven && ~isempty(numBreaks)
    error('panelbrk:invalidOption', ['Give ''NumBreaks'' or ''Dates'', not both: the dates fix ', ...
          'the number of breaks.']);
  end
  if isempty(dates)
    dates = [];
    if datesGiven
      numBreaks = 0;
    end
    return;
  end
  dates = check_break_dates(dates, panel.periodLabels, panel.periodValues, h, 'Dates');
end

function text = size_text(value)
  text = sprintf('%dx', size(value));
  text = text(1:end - 1);
end

% Whether the fit carries its test without being asked: always, except where every one of the
% test's 999 draws runs the unit-effects search, whose cost grows as M*T^2 (about 2 s at
% M = 2000, T = 40 on 15 threads, 44 s at M = 20000): above 4e6 it is left out, and fit.test
% says how to ask for it.
function wanted = fit_test_by_default(panel, opts)
  wanted = ~opts.UnitEffects || nnz(any(panel.observed, 2)) * panel.T ^ 2 <= 4e6;
end
