function test_breaks_constant()
  % panelbrk_breaks with 'Constant': the breaks of a slope-only (or intercept-only) change are
  % found, the refit equals weighted least squares on the explicit design (regime dummies for
  % the breaking columns only, one column for each constant regressor, the stacked rows weighted
  % by kron(W, eye(T))), the constant coefficients are one value across the regimes, and the
  % criterion counts Kc + Kb*(m+1) coefficients. Then the bad inputs.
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

  [y, X] = partial_panel(10, 12, [true false], 6, 'none', 73);
  slopes = [X(:, 2), randn(size(X, 1), 1)];   % no intercept, for the unit effects
  bad = {
    % options                                        in the message
    {'Constant', {'slope'}, 'Names', names},          '''slope'''
    {'Constant', [1 1]},                              'twice'
    {'Constant', [1 2]},                              'every regressor'
    {'Constant', 3},                                  'column 3 of X'
    {'Constant', [true false true]},                  'one entry per column'
    {'Constant', 1, 'UnitEffects', true, 'X', slopes}, 'unit or time effects'
    {'Constant', 1, 'Method', 'sweeps'},              'certified'
  };
  for b = 1:rows(bad)
    [options, text] = bad{b, :};
    regressors = X;
    if strcmp(options{end - 1}, 'X')
      regressors = options{end};
      options = options(1:end - 2);
    end
    try
      panelbrk_breaks(y, regressors, 12, options{:});
      error('test:noError', 'bad input %d raised no error', b);
    catch err
      assert(strcmp(err.identifier, 'panelbrk:invalidOption'), 'bad input %d: %s', b, err.identifier);
      assert(~isempty(strfind(err.message, text)), 'bad input %d: %s', b, err.message);
    end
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
