function test_break_test_bad_inputs()
  % Every bad option of panelbrk_test is refused before any estimation, with a panelbrk:
  % identifier and a message naming the option.
  M = 6;
  T = 10;
  [y, X] = breaks_panel(M, T, 5, [1, 1]);
  cases = {
    % options                                           identifier                      message fragment
    {'Level', 0},                                       'panelbrk:invalidOption',       '''Level'' must be a number strictly between 0 and 1'
    {'Level', 1.5},                                     'panelbrk:invalidOption',       '''Level'''
    {'Replications', 0},                                'panelbrk:invalidOption',       '''Replications'' must be a positive whole number'
    {'Replications', 99.5},                             'panelbrk:invalidOption',       '''Replications'''
    {'Replications', 'many'},                           'panelbrk:invalidOption',       '''Replications'''
    {'Test', 'cusum'},                                  'panelbrk:invalidOption',       '''Test'' must be one of: sup, udmax, sequential, known'
    {'Dates', 5},                                       'panelbrk:invalidOption',  '''Dates'' is for ''Test'', ''known'''
    {'Test', 'udmax', 'Dates', 5},                      'panelbrk:invalidOption',  'the ''udmax'' test'
    {'Test', 'known'},                                  'panelbrk:invalidOption',  'needs the breaks in ''Dates'''
    {'Test', 'known', 'Dates', 11},                     'panelbrk:datesOutOfRange',     '''Dates'' element 1 is 11'
    {'Test', 'known', 'Dates', 1},                      'panelbrk:datesOutOfRange',     'from 2 to T = 10'
    {'Test', 'known', 'Dates', 2.5},                    'panelbrk:datesOutOfRange',     'a whole number'
    {'Test', 'known', 'Dates', [6, 4]},                 'panelbrk:datesNotIncreasing',  'must increase; element 2 (4) follows 6'
    {'Test', 'known', 'Dates', [4, 5]},                 'panelbrk:regimeTooShort',      'regime 2 (periods 4 to 4) shorter than 2'
    {'Test', 'known', 'Dates', 3, 'MinRegimeLength', 3}, 'panelbrk:regimeTooShort',     'regime 1 (periods 1 to 2) shorter than 3'
    {'Breaks', 5},                                      'panelbrk:tooManyBreaks',       '''Breaks'' = 5 is more than the panel allows'
    {'Breaks', 0},                                      'panelbrk:invalidOption',       '''Breaks'''
    {'Statistic', 'lm'},                                'panelbrk:invalidOption',       '''Statistic'' must be one of: wald, f'
    {'Seed', -1},                                       'panelbrk:invalidOption',       '''Seed'''
    {'Weights', 'adaptive'},                            'panelbrk:unknownOption',       'Unknown option ''Weights'' for panelbrk_test'
    {'Constant', 'x3'},                                 'panelbrk:invalidOption',       'names the regressor ''x3'', which is not one'
    {'Constant', 3},                                    'panelbrk:invalidOption',       'names column 3 of X, which has 2'
    {'Constant', [1, 1]},                               'panelbrk:invalidOption',       'names the regressor x1 twice'
    {'Constant', [1, 2]},                               'panelbrk:invalidOption',       'holds every regressor'
    {'SE', 'hc3'},                                      'panelbrk:invalidOption',       '''SE'' must be one of: unit, period, twoway, driscoll-kraay, classical'
    {'SE', 'driscoll-kraay'},                           'panelbrk:invalidOption',       'no ''SE'', ''driscoll-kraay'''
    {'SELags', 2},                                      'panelbrk:unknownOption',       'Unknown option ''SELags'' for panelbrk_test'
  };
  for c = 1:size(cases, 1)
    [options, identifier, fragment] = cases{c, :};
    try
      panelbrk_test(y, X, T, options{:});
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
  % Time effects absorb a regressor constant within periods, and need residual degrees of
  % freedom; a bootstrap whose signs are not by unit demeans each draw within units by their
  % means, which are not the unit effects of an unbalanced panel with a W that is not diagonal.
  unit = kron((1:M)', ones(T, 1));
  period = repmat((1:T)', M, 1);
  Wdense = eye(M) + 0.3 * (ones(M) - eye(M));
  model = {
    {y, X, T, 'TimeEffects', true},                                        'panelbrk:zeroRegressor',    'constant within every period'
    {[1; 3; 2; 5; 4; 1; 2; 6], [1, 2; 3, 1; 2, 2; 5, 1; 4, 3; 1, 1; 2, 5; 6, 2], 4, ...
     'TimeEffects', true, 'Test', 'known', 'Dates', 3},                    'panelbrk:tooFewPeriods',    '8 observations leave nothing'
    {y(2:end), X(2:end, 2), 'Units', unit(2:end), 'Periods', period(2:end), 'W', Wdense, ...
     'UnitEffects', true, 'SE', 'period', 'Test', 'sequential'},           'panelbrk:invalidOption',    '''SE'', ''period'' with ''UnitEffects'' on an unbalanced panel needs a diagonal W'
    {y(1:3 * T), X(1:3 * T, :), T, 'SE', 'twoway'},                        'panelbrk:invalidOption',    '''SE'', ''twoway'' needs at least 5 units'
    {y, X, T, 'SE', 'period', 'Test', 'udmax', 'Statistic', 'wald'},                          'panelbrk:regimeTooShort',   'a regime of 2 period(s) gives its 2 breaking coefficient(s) at most 1'
    {y, X, T, 'SE', 'twoway', 'Test', 'known', 'Dates', [3, 7], 'Statistic', 'wald'},       'panelbrk:regimeTooShort',   'Test dates whose regimes have at least 3 periods'
    {y, X, T, 'SE', 'period', 'Constant', 1, 'MinRegimeLength', 1, 'Test', 'known', 'Dates', 2, 'Statistic', 'wald'}, 'panelbrk:regimeTooShort', 'a regime of 1 period(s) gives its 1 breaking'
    {y, [X, 2 * X(:, 2)], T},                                              'panelbrk:rankDeficient',    'collinear over the whole panel: drop'
    {y, [X(:, 2), X(:, 2) + 1e-3 * kron((1:M)', ones(T, 1))], T, 'UnitEffects', true}, 'panelbrk:rankDeficient', 'collinear over the whole panel (with the unit effects)'
    {y(1:T), [X(1:T, :), X(1:T, 2) - 1], T},                               'panelbrk:rankDeficient',    'collinear over the whole panel'
    {repmat(y(1:T), M, 1), repmat(X(1:T, :), M, 1), T, 'Statistic', 'wald'}, 'panelbrk:rankDeficient', 'the scores clustered by unit, is singular'
    {repmat(y(1:T), M, 1), repmat(X(1:T, :), M, 1), T, 'Test', 'sequential', 'Statistic', 'wald'}, 'panelbrk:rankDeficient', 'Wald statistic of 0 against 1 break(s) is not defined'
    {y, [X(:, 1), X(:, 2) * 1e-310], T},                                   'panelbrk:underflow',        'Regressor x2 (column 2 of X) is so small'
  };
  for c = 1:size(model, 1)
    try
      panelbrk_test(model{c, 1}{:});
      failed = false;
    catch err
      failed = true;
      assert(strcmp(err.identifier, model{c, 2}) && ~isempty(strfind(err.message, model{c, 3})), ...
             'model case %d: %s: %s', c, err.identifier, err.message);
    end
    assert(failed, 'model case %d was accepted', c);
  end

  % The module's entry guards the library on its own.
  tampered = panelbrk_segments(y, X, [], T, 0, 2).moments;
  tampered(7, 1) = -1;   % r'Wr of period 1 below 0: no panel's
  entry = {
    % y          X               W          T    settings                                          identifier
    y,           X,              [],        T,   struct('task', 'cusum'),                          'panelbrk:invalidOption'
    y,           X,              [],        T,   struct('task', 'known', 'dates', 11),             'panelbrk:invalidOption'
    y,           X,              [],        T,   struct('task', 'known', 'dates', [6, 5]),         'panelbrk:invalidOption'
    y,           X,              [],        T,   struct('replications', -1),                       'panelbrk:invalidOption'
    y,           X,              [],        7,   struct(),                                         'panelbrk:sizeMismatch'
    y,           X,              eye(M + 1), T,  struct(),                                         'panelbrk:sizeMismatch'
    y(1:end-1),  X,              [],        T,   struct(),                                         'panelbrk:sizeMismatch'
    y,           single(X),      [],        T,   struct(),                                         'panelbrk:notRealDouble'
    y,           X,              [],        T,   struct('observed', true(M, T - 1)),               'panelbrk:invalidOption'
    y,           X,              [],        T,   struct('observed', ones(M, T)),                   'panelbrk:invalidOption'
    y,           X,              [],        T,   struct('observed', [false(M, 1), true(M, T - 1)]), 'panelbrk:invalidOption'
    y,           X,              [],        T,   struct('periodWeights', NaN(M, T)),               'panelbrk:invalidOption'
    y,           X,              [],        T,   struct('periodWeights', ones(M, 1)),              'panelbrk:invalidOption'
    y,           X,              [],        T,   struct('constant', true(1, 2)),                   'panelbrk:invalidOption'
    y,           X,              [],        T,   struct('unitEffectInverse', eye(M)),              'panelbrk:invalidOption'
    y,           X,              [],        T,   struct('observed', true(M, T), 'periodWeights', ones(M, T) / M, ...
                                                        'unitEffects', true, 'unitEffectInverse', eye(M + 1)), 'panelbrk:invalidOption'
    y,           X,              [],        T,   struct('constant', [1, 0]),                       'panelbrk:invalidOption'
    y,           X,              [],        T,   struct('constant', false(1, 3)),                  'panelbrk:invalidOption'
    y,           X,              [],        T,   struct('clusters', 'hc3'),                        'panelbrk:invalidOption'
    y,           X,              [],        T,   struct('task', 'intervals', 'dates', 5, 'clusters', 'twoway'), 'panelbrk:invalidOption'
    y,           X,              [],        T,   struct('task', 'intervals', 'dates', 5, 'clusters', 'hac'), 'panelbrk:invalidOption'
    y,           X,              [],        T,   struct('clusters', 'hac', 'replications', 3),     'panelbrk:invalidOption'
    y,           X,              [],        T,   struct('clusters', 'hac', 'statistic', 'f'),      'panelbrk:invalidOption'
    y,           X,              [],        T,   struct('task', 'intervals', 'dates', 5, 'method', 'hansen'), 'panelbrk:invalidOption'
    y,           X,              [],        T,   struct('signs', 'blocks'),                        'panelbrk:invalidOption'
    y,           X,              [],        T,   struct('moments', zeros(7, T + 1)),               'panelbrk:invalidOption'
    y,           X,              [],        T,   struct('task', 'intervals', 'dates', 5, 'moments', zeros(7, T)), 'panelbrk:invalidOption'
    y,           X,              [],        T,   struct('task', 'intervals', 'dates', 5, 'moments', NaN(7, T + 1)), 'panelbrk:invalidOption'
    [0; y(2:end)], [0, 0; X(2:end, :)], Wdense, T, struct('observed', [false, true(1, T - 1); true(M - 1, T)], ...
                                                          'unitEffects', true, 'signs', 'periods', ...
                                                          'replications', 3), 'panelbrk:invalidOption'
    y,           X,              [],        T,   struct('task', 'sup', 'breaks', 1e9),             'panelbrk:tooManyBreaks'
    y,           X,              [],        T,   struct('task', 'sequential', 'breaks', 4),        'panelbrk:tooManyBreaks'
    y,           X,              [],        T,   struct('minRegimeLength', 0),                     'panelbrk:invalidOption'
    y,           X,              diag([-5, ones(1, M - 1)]), T, struct(),                          'panelbrk:notConvex'
    y,           X,              -eye(M),   T,   struct(),                                         'panelbrk:notConvex'
    y,           X,              sparse([1:M, 1, 2], [1:M, 2, 1], [ones(1, M), 2, 2]), T, struct(),                 'panelbrk:notConvex'
    y,           X,              [],        T,   struct('periodWeights', ones(M, T)),              'panelbrk:invalidOption'
    y,           X,              [],        T,   struct('task', 'known', 'dates', 2:12),           'panelbrk:tooManyBreaks'
    y,           X,              [],        T,   struct('task', 'intervals', 'dates', 5, 'moments', tampered), 'panelbrk:invalidOption'
    y,           X,              [],        T,   struct('observed', true(M, T), 'periodWeights', ones(M, T) / M, ...
                                                        'unitEffects', true, 'unitEffectInverse', 1e300 * ones(M)), 'panelbrk:invalidOption'
    y,           X,              [],        T,   struct('observed', true(M, T), 'periodWeights', ones(M, T) / M, ...
                                                        'unitEffects', true, 'unitEffectInverse', eye(M)), 'panelbrk:invalidOption'
  };
  % The unit effects' normal matrix's own pseudo-inverse passes (a balanced panel: S = T (I - 1 1''/M)).
  sound = struct('observed', true(M, T), 'periodWeights', ones(M, T) / M, 'unitEffects', true, ...
                 'unitEffectInverse', (eye(M) - ones(M) / M) / T);
  panelbrk_breaktest(y, X, [], T, sound);
  for c = 1:size(entry, 1)
    try
      panelbrk_breaktest(entry{c, 1:5});
      failed = false;
    catch err
      failed = true;
      assert(strcmp(err.identifier, entry{c, 6}), 'entry case %d: %s (%s)', c, err.identifier, err.message);
    end
    assert(failed, 'entry case %d was accepted', c);
  end
  % Replications whose statistics do not fit in the memory the process may still take: refused
  % before anything is made, here under a budget of 64 MiB.
  setenv('PANELBRK_MEMORY_BUDGET', '64M');
  try
    panelbrk_breaktest(y, X, [], T, struct('replications', 2^31 - 1));
    failed = false;
  catch err
    failed = strcmp(err.identifier, 'panelbrk:outOfMemory');
  end
  % panelbrk_test's 'Replications' meets the same bound, in the module, before a draw.
  try
    panelbrk_test(y, X, T, 'Replications', 2^31 - 1);
    failed = false;
  catch err
    failed = failed && strcmp(err.identifier, 'panelbrk:outOfMemory') && ...
             ~isempty(strfind(err.message, '''Replications'''));
  end
  unsetenv('PANELBRK_MEMORY_BUDGET');
  assert(failed, 'replications beyond the memory budget were not refused as out of memory');
  % The same checks guard panelbrk_breaks' own new options.
  try
    panelbrk_breaks(y, X, T, 'Level', 2);
    assert(false, 'Level 2 was accepted');
  catch err
    assert(strcmp(err.identifier, 'panelbrk:invalidOption'), err.message);
  end
end
