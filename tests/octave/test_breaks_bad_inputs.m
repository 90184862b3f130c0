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
  missing = 1:M * T - 1;
  collinear = [X, 2 * X(:, 2)];
  trend = [X, repmat((1:T)', M, 1)];  % the same for every unit within a period
  additive = repmat((1:T)', M, 1) + kron((1:M)' .^ 2, ones(T, 1));   % unit part + period part
  centring = eye(M) - ones(M) / M;    % removes every period's mean itself
  indefinite = eye(M);
  indefinite(1, 1) = -1;
  cases = {
    % y           X                   options                                    identifier                          message fragment
    nanY,         X,                  long,                                      'panelbrk:nonFinite',               'unit 3 in period 1993'
    y,            infX,               long,                                      'panelbrk:nonFinite',               'regressor x2) is Inf for unit 6 in period 1998'
    y,            X,                  [long, {'W', nanW}],                       'panelbrk:nonFinite',               'between units 2 and 4'
    y,            X,                  {'Units', units, 'Periods', duplicate},    'panelbrk:duplicateObservation',    'Unit 1 has two rows for period 1991'
    y(missing),   X(missing, :),      {'Units', units(missing), 'Periods', years(missing)}, 'panelbrk:unbalancedPanel', 'Unit 6 has no row for period 1998'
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
    y,            X,                  {T, 'Lambdas', 1},                         'panelbrk:unknownOption',           'Unknown option ''Lambdas'''
    y,            X,                  {T, 'Threads', 1.5},                       'panelbrk:invalidOption',           '''Threads'' must be a whole number'
    y,            X,                  {},                                        'panelbrk:tooFewInputs',            'both ''Units'' and ''Periods'''
    y,            X,                  {T, 'TimeEffects', true},                  'panelbrk:zeroRegressor',           'Regressor x1 (column 1 of X) is constant within every period'
    y,            [X(:, 2), trend(:, 3)], {T, 'TimeEffects', true, 'Names', {'z', 'trend'}}, 'panelbrk:zeroRegressor', 'Regressor trend (column 2 of X) is constant within every period'
    y,            [X(:, 2), additive], {T, 'TimeEffects', true, 'UnitEffects', true}, 'panelbrk:zeroRegressor',     'Regressor x2 (column 2 of X) is the sum of a part constant within units'
    y,            X(:, 2),            {T, 'TimeEffects', true, 'W', centring},   'panelbrk:degenerateW',             'TimeEffects'' needs a W whose weights'
    y(1:2 * T),   [X(1:2 * T, 2), X(1:2 * T, 2) .^ 2], {T, 'TimeEffects', true},                 'panelbrk:tooFewUnits',             '2 units for 2 regressors and a time effect'
    y(1:2 * 3),   X(1:2 * 3, 2),      {3, 'TimeEffects', true, 'UnitEffects', true, 'NumBreaks', 1, 'MinRegimeLength', 1}, 'panelbrk:tooFewPeriods', '3 periods of 2 units give 6 observations'
  };
  for c = 1:size(cases, 1)
    [yc, Xc, options, identifier, fragment] = cases{c, :};
    try
      panelbrk_breaks(yc, Xc, options{:});
      failed = false;
    catch err
      failed = true;
      assert(strcmp(err.identifier, identifier), 'case %d: identifier %s, expected %s (%s)', ...
             c, err.identifier, identifier, err.message);
      assert(~isempty(strfind(err.message, fragment)), 'case %d: message "%s" lacks "%s"', ...
             c, err.message, fragment);
    end
    assert(failed, 'case %d (%s) was accepted', c, identifier);
  end
  % With explicit break weights, collinearity within a period is no obstacle.
  fit = panelbrk_breaks(y, trend, T, 'Weights', ones(T - 1, 1));
  assert(isstruct(fit));
end
