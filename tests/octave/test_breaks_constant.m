function test_breaks_constant()
  % panelbrk_breaks with 'Constant': the breaks of a slope-only (or intercept-only) change are
  % found, the refit equals weighted least squares on the explicit design (regime dummies for
  % the breaking columns only, one column for each constant regressor, the stacked rows weighted
  % by kron(W, eye(T))), the constant coefficients are one value across the regimes, and the
  % criterion counts Kc + Kb*(m+1) coefficients. The same with unit, time and two-way effects,
  % balanced and unbalanced, against explicit unit and period dummies, and the dates of two
  % moderate breaks with effects against an exhaustive search with the dummies. Then the bad
  % inputs.
  %        M   T  constant (names)  true break  weights  seed
  cases = {20  30  {'const'}        16          'none'   71
           15  24  {'x'}            9           'dense'  72};
  names = {'const', 'x'};
  for c = 1:rows(cases)
    [M, T, constantNames, trueBreak, kind, seed] = cases{c, :};
    constant = ismember(names, constantNames);
    [y, X, W] = partial_panel(M, T, constant, trueBreak, kind, seed);
    fit = panelbrk_breaks(y, X, T, 'W', W, 'Names', names, 'Constant', constantNames);
    assert(isequal(fit.breaks, trueBreak), 'case %d: breaks %s', c, mat2str(fit.breaks));
    assert(isequal(fit.constant, constant) && ~fit.exact);
    [coef, ssr] = restricted_fit(y, X, W, M, T, [1, fit.breaks], constant);
    got = vertcat(fit.regimes.coef);
    assert(max(abs(got(:) - coef(:))) < 1e-9, 'case %d: coefficients', c);
    assert(all(got(:, constant) == got(1, constant)), 'case %d: constant coefficients differ', c);
    assert(abs(fit.ssr - ssr) <= 1e-10 * ssr, 'case %d: SSR %.15g, expected %.15g', c, fit.ssr, ssr);
    N = M * T;
    m = numel(fit.breaks);
    p = nnz(constant) + nnz(~constant) * (m + 1) + m;
    assert(abs(fit.criterion - (N * log(ssr / N) + p * log(N))) < 1e-8 * abs(fit.criterion), ...
           'case %d: criterion', c);
    % The numbers given as column numbers or a mask are the same fit.
    again = panelbrk_breaks(y, X, T, 'W', W, 'Constant', find(constant));
    assert(isequal(again.breaks, fit.breaks) && isequal(again.ssr, fit.ssr));
    printf('case %d: M=%d T=%d constant %s: break %d, coefficients as the explicit design\n', ...
           c, M, T, strjoin(constantNames, ','), fit.breaks);
  end
  with_effects();
  exhaustive_with_effects();

  [y, X] = partial_panel(10, 12, [true false], 6, 'none', 73);
  bad = {
    % options                                          identifier                in the message
    {'Constant', {'slope'}, 'Names', names},            'panelbrk:invalidOption', '''slope'''
    {'Constant', [1 1]},                                'panelbrk:invalidOption', 'twice'
    {'Constant', [1 2]},                                'panelbrk:invalidOption', 'every regressor'
    {'Constant', 3},                                    'panelbrk:invalidOption', 'column 3 of X'
    {'Constant', [true false true]},                    'panelbrk:invalidOption', 'one entry per column'
    {'Constant', 1, 'Method', 'sweeps'},                'panelbrk:invalidOption', '''sweeps'''
    % with unit effects the intercept is not identified, held constant or not
    {'Constant', 1, 'UnitEffects', true},               'panelbrk:zeroRegressor', 'const'
    {'Constant', 2, 'UnitEffects', true},               'panelbrk:zeroRegressor', 'const'
    % with time effects the intercept is not identified either
    {'Constant', 1, 'TimeEffects', true},               'panelbrk:zeroRegressor', 'const'
  };
  for b = 1:rows(bad)
    [options, identifier, text] = bad{b, :};
    try
      panelbrk_breaks(y, X, 12, 'Names', names, options{:});
      error('test:noError', 'bad input %d raised no error', b);
    catch err
      assert(strcmp(err.identifier, identifier), 'bad input %d: %s', b, err.identifier);
      assert(~isempty(strfind(err.message, text)), 'bad input %d: %s', b, err.message);
    end
  end
end

% With effects the restricted refit is least squares on the explicit design with unit and/or
% period dummies, the observed rows only (each period's observed units weighted by W(obs, obs)):
% coefficients, SSR, the classical standard errors (whose degrees of freedom count every
% dummy) and the criterion, which counts the effects; every m's partition in byNumBreaks has
% the SSR of that design at its dates. The panels carry a slope held constant and correlated
% with the unit effects (so the effects must be estimated, not ignored), and shocks common to
% every unit of a period.
function with_effects()
  %          effects   balanced  weights  M   T   break  seed
  cases = {'unit'     true      'none'   12  16  9      81
           'unit'     true      'dense'  10  14  6      82
           'time'     true      'dense'  12  16  9      83
           'twoway'   true      'none'   12  16  11     84
           'unit'     false     'none'   12  16  9      85
           'unit'     false     'dense'  12  16  9      86
           'time'     false     'none'   12  16  8      87
           'twoway'   false     'none'   12  16  9      88
           'twoway'   false     'dense'  12  16  7      89};
  constant = [true false];
  for c = 1:rows(cases)
    [effects, balanced, kind, M, T, trueBreak, seed] = cases{c, :};
    [y, X, W, observed, unit, period] = effects_panel(M, T, effects, balanced, kind, trueBreak, seed);
    keep = reshape(observed', [], 1);
    unitEffects = any(strcmp(effects, {'unit', 'twoway'}));
    timeEffects = any(strcmp(effects, {'time', 'twoway'}));
    fit = panelbrk_breaks(y(keep), X(keep, :), 'Units', unit(keep), 'Periods', period(keep), ...
                          'W', W, 'Constant', 1, 'UnitEffects', unitEffects, ...
                          'TimeEffects', timeEffects, 'SE', 'classical');
    assert(isequal(fit.breaks, trueBreak), 'effects case %d: breaks %s', c, mat2str(fit.breaks));
    [coef, ssr, se] = restricted_fit(y, X, W, M, T, [1, fit.breaks], constant, observed, effects);
    got = vertcat(fit.regimes.coef);
    assert(max(abs(got(:) - coef(:))) < 1e-10, 'effects case %d: coefficients', c);
    assert(all(got(:, constant) == got(1, constant)), 'effects case %d: constant coefficients', c);
    assert(abs(fit.ssr - ssr) <= 1e-10 * ssr, 'effects case %d: SSR %.15g, expected %.15g', ...
           c, fit.ssr, ssr);
    gotSe = vertcat(fit.regimes.se);
    assert(max(abs(gotSe(:) ./ se(:) - 1)) < 1e-9, 'effects case %d: classical SEs', c);
    N = nnz(observed);
    m = numel(fit.breaks);
    p = 1 + (m + 1) + m + unitEffects * M + timeEffects * (T - unitEffects);
    assert(abs(fit.criterion - (N * log(ssr / N) + p * log(N))) < 1e-9 * abs(fit.criterion), ...
           'effects case %d: criterion', c);
    % The path held the constant column still (on the data the effects were taken out of).
    assert(all(all(fit.Theta(2:end, constant) == 0)), 'effects case %d: the path changed x1', c);
    % The summary shows the constant coefficient once, with its regimes marked 'same'.
    text = panelbrk_summary(fit);
    assert(~isempty(strfind(text, 'the same in every regime: x1')), 'effects case %d: summary', c);
    assert(~isempty(regexp(text, '\n  x1 +-?[0-9.]+ +same', 'once')), 'effects case %d: summary table', c);
    table = fit.byNumBreaks;
    for n = 1:numel(table.numBreaks)
      [~, ssrAt] = restricted_fit(y, X, W, M, T, [1, table.dates{n}], constant, observed, effects);
      assert(abs(table.ssr(n) - ssrAt) <= 1e-9 * ssrAt, ...
             'effects case %d: the SSR of %d breaks is not that of its dates', c, table.numBreaks(n));
    end
    printf('effects case %d: %s, %s, W %s: break %d, as the explicit dummies\n', c, effects, ...
           ifelse_text(balanced, 'balanced', sprintf('%d of %d observed', N, M * T)), kind, ...
           fit.breaks);
  end
end

% With unit effects the dates come from a search that is not certified: on panels with two
% moderate breaks (0.6 against noise 0.5) 'NumBreaks', 2 finds the partition of least
% restricted SSR over all partitions, each fitted with explicit dummies.
function exhaustive_with_effects()
  %          effects   balanced  weights  seed
  cases = {'unit'     false     'none'   91
           'unit'     true      'dense'  92
           'twoway'   false     'dense'  93};
  M = 8;
  T = 12;
  h = 2;
  candidates = nchoosek(2:T, 2);
  candidates = candidates(all(diff([ones(rows(candidates), 1), candidates, ...
                                    (T + 1) * ones(rows(candidates), 1)], 1, 2) >= h, 2), :);
  for c = 1:rows(cases)
    [effects, balanced, kind, seed] = cases{c, :};
    [y, X, W, observed, unit, period] = effects_panel(M, T, effects, balanced, kind, [], seed);
    X2 = X(:, 2);
    y = y + X2 .* (0.6 * (period >= 5) - 0.6 * (period >= 9));
    keep = reshape(observed', [], 1);
    fit = panelbrk_breaks(y(keep), X(keep, :), 'Units', unit(keep), 'Periods', period(keep), ...
                          'W', W, 'Constant', 1, 'UnitEffects', true, ...
                          'TimeEffects', strcmp(effects, 'twoway'), 'NumBreaks', 2);
    ssr = zeros(rows(candidates), 1);
    for i = 1:rows(candidates)
      [~, ssr(i)] = restricted_fit(y, X, W, M, T, [1, candidates(i, :)], [true false], ...
                                   observed, effects);
    end
    [best, at] = min(ssr);
    assert(isequal(fit.breaks, candidates(at, :)), 'exhaustive case %d: dates %s, exhaustive %s', ...
           c, mat2str(fit.breaks), mat2str(candidates(at, :)));
    assert(abs(fit.ssr - best) <= 1e-9 * best, 'exhaustive case %d: SSR', c);
    printf('exhaustive case %d: %s: dates %s, the least SSR of %d partitions\n', c, effects, ...
           mat2str(fit.breaks), rows(candidates));
  end
end

function [y, X, W, observed, unit, period] = effects_panel(M, T, effects, balanced, kind, trueBreak, seed)
  % Two slopes, the first constant (and correlated with the unit effects), the second breaking
  % at trueBreak (none when it is empty).
  randn('state', seed);
  rand('state', seed);
  period = repmat((1:T)', M, 1);
  unit = kron((1:M)', ones(T, 1));
  X = randn(M * T, 2);
  shift = 0;
  if ~isempty(trueBreak)
    shift = 1.5 * (period >= trueBreak);
  end
  y = X(:, 1) + X(:, 2) .* (2 + shift) + 0.5 * randn(M * T, 1);
  if any(strcmp(effects, {'unit', 'twoway'}))
    a = 2 * randn(M, 1);
    X(:, 1) = X(:, 1) + a(unit);
    y = y + 3 * a(unit);
  end
  if any(strcmp(effects, {'time', 'twoway'}))
    d = 2 * randn(T, 1);
    y = y + d(period);
  end
  observed = true(M, T);
  if ~balanced
    missing = randperm(M * T, round(0.08 * M * T));
    observed(missing) = false;
    observed(:, 1) = true;   % every unit observed in the first period and most others
  end
  W = [];
  if strcmp(kind, 'dense')
    A = rand(M) - 0.5;
    W = eye(M) + A * A' / M;
  end
end

function text = ifelse_text(condition, yes, no)
  if condition
    text = yes;
  else
    text = no;
  end
end

function [y, X, W] = partial_panel(M, T, constant, trueBreak, kind, seed)
  % One clear break in the breaking column, none in the constant one.
  randn('state', seed);
  rand('state', seed);
  X = [ones(M * T, 1), randn(M * T, 1)];
  period = repmat((1:T)', M, 1);
  coef = [1, 2] + 1.5 * (period >= trueBreak) .* double(~constant);
  y = sum(X .* coef, 2) + 0.4 * randn(M * T, 1);
  W = [];
  if strcmp(kind, 'dense')
    A = rand(M) - 0.5;
    W = eye(M) + A * A' / M;
  end
end
