function test_breaks_bad_inputs()
  % Every bad input is refused before estimation with a panelbrk: identifier and a message that
  % names the offending unit, period or regressor and says what to do.
  M = 6;
  T = 8;
  [y, X] = breaks_panel(M, T, 4, [1, 1]);
  units = kron((1:M)', ones(T, 1));
  years = repmat(1990 + (1:T)', M, 1);
  long = {'Units', units, 'Periods', years};
  nanY = y;
  nanY(2 * T + 3) = NaN;              % unit 3, 1993
  infX = X;
  infX(5 * T + 8, 2) = Inf;           % unit 6, 1998
  nanW = eye(M);
  nanW(2, 4) = NaN;
  duplicate = years;
  duplicate(2) = years(1);            % unit 1 has 1991 twice, no 1992
  missing = [1:5 * T, 5 * T + 8];     % unit 6 observed in 1998 only
  sparse1998 = setdiff(1:M * T, T * (1:M - 1));   % 1998 observed for unit 6 only
  emptyPeriod = y;
  emptyPeriod(4:T:end) = NaN;         % with 'Missing', 'omit' no unit is left in period 4
  infY = y;
  infY(7) = Inf;
  collinear = [X, 2 * X(:, 2)];
  trend = [X, repmat((1:T)', M, 1)];  % the same for every unit within a period
  additive = repmat((1:T)', M, 1) + kron((1:M)' .^ 2, ones(T, 1));   % unit part + period part
  gap = [1:T - 1, T + 1:M * T];      % unit 1 lacks its last period
  centring = eye(M) - ones(M) / M;    % removes every period's mean itself
  indefinite = eye(M);
  indefinite(1, 1) = -1;
  cases = {
    % y           X                   options                                    identifier                          message fragment
    nanY,         X,                  long,                                      'panelbrk:nonFinite',               'unit 3 in period 1993'
    y,            infX,               long,                                      'panelbrk:nonFinite',               'regressor x2) is Inf for unit 6 in period 1998'
    y,            X,                  [long, {'W', nanW}],                       'panelbrk:nonFinite',               'between units 2 and 4'
    y,            X,                  {'Units', units, 'Periods', duplicate},    'panelbrk:duplicateObservation',    'Unit 1 has two rows for period 1991'
    nanY,         X,                  long,                                      'panelbrk:nonFinite',               'pass ''Missing'', ''omit'''
    y,            X,                  [long, {'Missing', 'drop'}],               'panelbrk:invalidOption',           '''Missing'' must be one of: error, omit'
    infY,         X,                  [long, {'Missing', 'omit'}],               'panelbrk:nonFinite',               'an Inf is no missing value'
    y(sparse1998), X(sparse1998, :),  {'Units', units(sparse1998), 'Periods', years(sparse1998)}, 'panelbrk:tooFewObservations', 'Period 1998 has 1 observed units for 2 regressors'
    emptyPeriod,  X,                  {T, 'Missing', 'omit'},                    'panelbrk:tooFewObservations',      'No unit is observed in period 4'
    y(missing),   X(missing, 2),      {'Units', units(missing), 'Periods', years(missing), 'UnitEffects', true}, 'panelbrk:tooFewObservations', 'Unit 6 is observed in one period only'
    y,            [X, zeros(M * T, 1)], {T, 'Names', {'a', 'b', 'c'}},           'panelbrk:zeroRegressor',           'Regressor c (column 3 of X) is zero'
    y,            X,                  {T, 'UnitEffects', true},                  'panelbrk:zeroRegressor',           'constant within every unit'
    y,            collinear,          {T},                                       'panelbrk:rankDeficient',           'collinear over the whole panel'
    y,            trend,              {T},                                       'panelbrk:rankDeficient',           'within period 1'
    y(1:M),       X(1:M, :),          {1},                                       'panelbrk:tooFewPeriods',           'at least 2 periods'
    y(1:T),       X(1:T, :),          {T},                                       'panelbrk:tooFewUnits',             '1 units for 2 regressors'
    y,            X,                  {T, 'W', indefinite},                      'panelbrk:notConvex',               'positive semidefinite'
    y,            X,                  {T, 'W', eye(M + 1)},                      'panelbrk:sizeMismatch',            'must be a real 6 x 6 matrix'
    y(1:end - 1), X(1:end - 1, :),    {T},                                       'panelbrk:sizeMismatch',            'not a multiple of T = 8'
    y,            X(1:end - 1, :),    {T},                                       'panelbrk:sizeMismatch',            'one row of X per response'
    y,            X,                  {T, 'Weights', ones(T, 1)},                'panelbrk:invalidOption',           'vector of 7 positive'
    y,            X,                  {T, 'Criterion', 'aic'},                   'panelbrk:invalidOption',           'bic, lwz'
    y,            X,                  {T, 'IntervalMethod', 'hansen'},           'panelbrk:invalidOption',           'lr, bai'
    y,            X,                  {T, 'Lambdas', 1},                         'panelbrk:unknownOption',           'Unknown option ''Lambdas'''
    y,            X,                  {T, 'Threads', 1.5},                       'panelbrk:invalidOption',           '''Threads'' must be a whole number'
    y,            X,                  {},                                        'panelbrk:tooFewInputs',            'both ''Units'' and ''Periods'''
    y,            X,                  {T, 'TimeEffects', true},                  'panelbrk:zeroRegressor',           'Regressor x1 (column 1 of X) is constant within every period'
    y,            [X(:, 2), trend(:, 3)], {T, 'TimeEffects', true, 'Names', {'z', 'trend'}}, 'panelbrk:zeroRegressor', 'Regressor trend (column 2 of X) is constant within every period'
    y,            [X(:, 2), additive], {T, 'TimeEffects', true, 'UnitEffects', true}, 'panelbrk:zeroRegressor',     'Regressor x2 (column 2 of X) is the sum of a part constant within units'
    y(gap),       [X(gap, 2), additive(gap)], {'Units', units(gap), 'Periods', years(gap), 'TimeEffects', true, 'UnitEffects', true}, 'panelbrk:zeroRegressor', 'Regressor x2 (column 2 of X) is the sum of a part constant within units'
    y,            X(:, 2),            {T, 'TimeEffects', true, 'W', centring},   'panelbrk:degenerateW',             'TimeEffects'' needs a W whose weights'
    y(1:2 * T),   [X(1:2 * T, 2), X(1:2 * T, 2) .^ 2], {T, 'TimeEffects', true},                 'panelbrk:tooFewUnits',             '2 units for 2 regressors and a time effect'
    y(1:2 * 3),   X(1:2 * 3, 2),      {3, 'TimeEffects', true, 'UnitEffects', true, 'NumBreaks', 1, 'MinRegimeLength', 1}, 'panelbrk:tooFewPeriods', '3 periods of 2 units give 6 observations'
    y,            X,                  {T, 'NumBreaks', 4},                       'panelbrk:tooManyBreaks',           'allow at most 3 breaks'
    y,            X,                  {T, 'NumBreaks', 2, 'MinRegimeLength', 3}, 'panelbrk:tooManyBreaks',           'allow at most 1 breaks'
    y,            X,                  {T, 'NumBreaks', 1.5},                     'panelbrk:invalidOption',           '''NumBreaks'' must be a whole number'
    y,            X,                  {T, 'NumBreaks', -1},                      'panelbrk:invalidOption',           '''NumBreaks'' must be a whole number'
    y,            X,                  {T, 'Dates', [1 5]},                       'panelbrk:datesOutOfRange',         'element 1 is 1'
    y,            X,                  {T, 'Dates', [3 9]},                       'panelbrk:datesOutOfRange',         'element 2 is 9'
    y,            X,                  {T, 'Dates', 4.5},                         'panelbrk:datesOutOfRange',         'element 1 is 4.5'
    y,            X,                  {T, 'Dates', [6 3]},                       'panelbrk:datesNotIncreasing',      'element 2 (3) follows 6'
    y,            X,                  {T, 'Dates', [3 4]},                       'panelbrk:regimeTooShort',          'regime 2 (periods 3 to 3)'
    y,            X,                  {T, 'Dates', 8},                           'panelbrk:regimeTooShort',          'regime 2 (periods 8 to 8)'
    y,            X,                  {T, 'Dates', 3, 'MinRegimeLength', 3},     'panelbrk:regimeTooShort',          'regime 1 (periods 1 to 2)'
    y,            X,                  {T, 'Dates', {3}},                         'panelbrk:invalidOption',           '''Dates'' must be a vector of periods'
    y,            X,                  {T, 'Dates', 4, 'NumBreaks', 1},           'panelbrk:invalidOption',           'not both'
    y,            X,                  {T, 'Dates', [], 'NumBreaks', 1},          'panelbrk:invalidOption',           'not both'
    y,            X,                  {long{:}, 'Dates', 2001},                  'panelbrk:datesOutOfRange',         'element 1 is 2001'
    y,            X,                  {long{:}, 'Dates', {'1995', '2001'}},      'panelbrk:datesOutOfRange',         'the period 2001, which'
    NaN(M * T, 1), X,                 {T, 'Missing', 'omit'},                    'panelbrk:tooFewObservations',      'dropped every row (each has a NaN in y or X), so nothing is left to estimate: y is NaN'
    y,            [X, NaN(M * T, 1)], {T, 'Missing', 'omit'},                    'panelbrk:tooFewObservations',      'column 3 of X is NaN throughout: drop it'
  };
  check_refusals(cases);
  % With explicit break weights, collinearity within a period is no obstacle.
  fit = panelbrk_breaks(y, trend, T, 'Weights', ones(T - 1, 1));
  assert(isstruct(fit));

  attacked_calls();
  bad_fits(fit);
end

% The calls of an outside attack, on its panel: each names what the user gave, with a panelbrk:
% identifier, and blames W, not the regressors, where W is the problem.
function attacked_calls()
  [y, X, M, T, t, units] = report_panel();
  twoSpellings = arrayfun(@(v) sprintf('%d', v), t, 'UniformOutput', false);
  twoSpellings(t == 1 & units == 1) = {'01'};
  twoSpellings(t == 1 & units > 1) = {'01'};
  twoSpellings(t == 2) = {'1'};
  months = {'Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'};
  swapped = months(t);
  swapped(units == 3 & t <= 2) = {'Feb'; 'Jan'};   % unit 3 lists February first
  indefinite = sparse(1:M, 1:M, [-1, ones(1, M - 1)]) + sparse(1:M - 1, 2:M, 0.1, M, M);
  indefinite = indefinite + triu(indefinite, 1)';
  cases = {
    % y           X                 options                                      identifier                 message fragment
    y * 1e160,    X,                {T},                                         'panelbrk:overflow',       'scale of y'
    y * 1e-170,   X,                {T},                                         'panelbrk:underflow',      'multiply y'
    y,            [X(:, 1), X(:, 2) * 1e-310], {T},                              'panelbrk:underflow',      'Regressor x2 (column 2 of X) is so small'
    y,            X,                {T, 'W', 1e200 * (eye(M) + 0.1)},            'panelbrk:overflow',       'scale of W'
    y,            X,                {T, 'W', 1e-200 * (eye(M) + 0.1)},           'panelbrk:underflow',      'scale of W'
    y,            X,                {T, 'AdaptiveExponent', 1000},               'panelbrk:invalidOption',  '''AdaptiveExponent'' 1000'
    y,            X,                {T, 'Threads', Inf},                         'panelbrk:invalidOption',  '''Threads'' must be a whole number'
    y,            X(:, []),         {T},                                         'panelbrk:badRegressors',  'X has no columns'
    [],           [],               {5},                                         'panelbrk:badResponse',    'y is empty'
    y,            X,                {'12'},                                      'panelbrk:badPeriods',     'the text ''12'''
    y,            X,                {'Units', struct('a', 1), 'Periods', t},     'panelbrk:badIdentifier',  'given as a struct'
    y,            X,                {'Units', units, 'Periods', twoSpellings},   'panelbrk:badIdentifier',  '''01'' and ''1'', the same number'
    y,            X,                {'Units', units, 'Periods', swapped},        'panelbrk:badIdentifier',  'unit 3 lists period Feb before Jan'
    y,            X,                {T, 'W', zeros(M)},                          'panelbrk:degenerateW',    'W is zero'
    y,            X,                {T, 'W', eye(M) - ones(M) / M},              'panelbrk:degenerateW',    'centres the units'
    y,            X,                {T, 'W', ones(M)},                           'panelbrk:degenerateW',    'low rank'
    y,            X,                {T, 'W', logical(eye(M))},                   'panelbrk:invalidOption',  'W is a logical matrix'
    y,            X,                {T, 'W', {1}},                               'panelbrk:invalidOption',  'given as a cell'
    y,            X,                {T, 'W', complex(eye(M), eye(M))},           'panelbrk:invalidOption',  'given as a complex double'
    y,            X,                {'Units', units, 'Periods', num2cell(t)},    'panelbrk:badIdentifier',  'given as a cell'
    y,            X,                {T, 'W', indefinite},                        'panelbrk:notConvex',      'positive semidefinite'
    y,            X,                {T, 'W', diag([-1, ones(1, M - 1)])},        'panelbrk:notConvex',      'negative weight (-1 for unit 1)'
    y,            X,                {T, 'W', toeplitz([1, -1.2, zeros(1, M - 2)])}, 'panelbrk:notConvex',   'negative eigenvalue'
    y,            X,                {T, 'Lambda', [1, 2; 3, 4] * 1e-3},          'panelbrk:invalidOption',  'given as a 2x2 matrix'
    y,            X,                {T, 'W'},                                    'panelbrk:nameValuePair',  'name-value pairs'
    y,            X,                {T, 3, 1},                                   'panelbrk:unknownOption',  'a double where an option name belongs'
  };
  check_refusals(cases);
end

% The entry checks of the summary and the plots, and the counts of every toolbox call.
function bad_fits(fit)
  [y, X, ~, T] = report_panel();
  reported = panelbrk_breaks(y, X, T);   % breaks at 5 and 9 of 12 periods
  noIntervals = reported;
  noIntervals.intervals(:) = NaN;
  outOfRange = reported;
  outOfRange.breaks = 100;
  lostRegime = reported;
  lostRegime.regimes = lostRegime.regimes(1);
  calls = {
    @() panelbrk_breaks(),                 'panelbrk:tooFewInputs',  'panelbrk_breaks needs at least 2 input(s), given 0'
    @() panelbrk_breaks(y),                'panelbrk:tooFewInputs',  'given 1: fit = panelbrk_breaks(y, X, T)'
    @() panelbrk_test(y),                  'panelbrk:tooFewInputs',  'given 1: res = panelbrk_test(y, X, T)'
    @() panelbrk_summary(),                'panelbrk:tooFewInputs',  'panelbrk_summary needs at least 1 input(s)'
    @() panelbrk_plot(),                   'panelbrk:tooFewInputs',  'panelbrk_plot needs at least 1 input(s)'
    @() two_outputs(@panelbrk_breaks, y, X, T), 'panelbrk:tooManyOutputs', 'panelbrk_breaks returns at most 1, asked for 2'
    @() three_outputs(@panelbrk_test, y, X, T), 'panelbrk:tooManyOutputs', 'panelbrk_test returns at most 2, asked for 3'
    @() two_outputs(@panelbrk_summary, fit), 'panelbrk:tooManyOutputs', 'panelbrk_summary returns at most 1'
    @() three_outputs(@panelbrk_plot, fit), 'panelbrk:tooManyOutputs', 'panelbrk_plot returns at most 2'
    @() panelbrk_table(),                  'panelbrk:tooFewInputs',  'panelbrk_table needs at least 1 input(s)'
    @() two_outputs(@panelbrk_table, {fit}), 'panelbrk:tooManyOutputs', 'panelbrk_table returns at most 1'
    @() panelbrk_regimes(),                'panelbrk:tooFewInputs',  '[regime, labels] = panelbrk_regimes(fit)'
    @() three_outputs(@panelbrk_regimes, fit), 'panelbrk:tooManyOutputs', 'panelbrk_regimes returns at most 2, asked for 3'
    @() panelbrk_read(),                   'panelbrk:tooFewInputs',  'panelbrk_read needs at least 1 input(s)'
    @() three_outputs(@panelbrk_read, 'x.csv'), 'panelbrk:tooManyOutputs', 'panelbrk_read returns at most 2'
    @() panelbrk_plot(noIntervals),        'panelbrk:invalidFit',    'fit.intervals must hold, for each of its 2 breaks'
    @() panelbrk_summary(noIntervals),     'panelbrk:invalidFit',    'it holds [NaN NaN;NaN NaN]'
    @() panelbrk_summary(outOfRange),      'panelbrk:invalidFit',    'from 2 to fit.T = 12; it holds 100'
    @() panelbrk_plot(outOfRange),         'panelbrk:invalidFit',    'refit with ''Dates'''
    @() panelbrk_summary(lostRegime),      'panelbrk:invalidFit',    'fit has 2 breaks but 2 break labels and 1 regimes'
    @() panelbrk_summary(struct('a', 1)),  'panelbrk:invalidFit',    'lacks the fields breaks'
    @() panelbrk_plot(struct('a', 1)),     'panelbrk:invalidFit',    'lacks the fields breaks'
    @() panelbrk_summary(3),               'panelbrk:invalidFit',    'given a 1x1 double'
    @() panelbrk_summary([fit, fit]),      'panelbrk:invalidFit',    'given a 1x2 struct'
    @() panelbrk_plot(fit, 'Wich', 'path'), 'panelbrk:unknownOption', 'Unknown option ''Wich'' for panelbrk_plot'
    @() panelbrk_plot(fit, 'Which'),       'panelbrk:nameValuePair', 'name-value pairs'
    @() panelbrk_plot(fit, 'Which', 'pie'), 'panelbrk:invalidOption', 'must name plots'
  };
  for c = 1:size(calls, 1)
    [call, identifier, fragment] = calls{c, :};
    check_refusal(call, identifier, fragment, sprintf('fit call %d', c));
  end
end

function two_outputs(f, varargin)
  [first, second] = f(varargin{:});
end

function three_outputs(f, varargin)
  [first, second, third] = f(varargin{:});
end

function check_refusals(cases)
  for c = 1:size(cases, 1)
    [yc, Xc, options, identifier, fragment] = cases{c, :};
    check_refusal(@() panelbrk_breaks(yc, Xc, options{:}), identifier, fragment, sprintf('case %d', c));
  end
end

function check_refusal(call, identifier, fragment, what)
  try
    call();
    failed = false;
  catch err
    failed = true;
    assert(strcmp(err.identifier, identifier), '%s: identifier %s, expected %s (%s)', ...
           what, err.identifier, identifier, err.message);
    assert(~isempty(strfind(err.message, fragment)), '%s: message "%s" lacks "%s"', ...
           what, err.message, fragment);
  end
  assert(failed, '%s (%s) was accepted', what, identifier);
end
