function test_breaks_recovery()
  % Clear breaks are dated exactly, with regime coefficients near the truth, whatever the
  % weighting, with unit effects, by either solver; a panel without breaks gives none. A
  % regressor in other units (x 1000) changes neither the breaks nor the fit, only its
  % coefficients, penalised ones included, which stay in the units given.
  warningState = warning('off', 'panelbrk:notConverged');
  restore = onCleanup(@() warning(warningState));
  steps = [1, -1; -1.5, 1];
  cases = {
    % label                     M   T   breaks        options of breaks_panel   options of panelbrk_breaks
    'pooled, W identity',       30, 24, [9, 17],      {},                       {}
    'dense SPD W',              25, 20, [6, 14],      {'Weights', 'dense'},     {}
    'unit effects',             30, 30, 12,           {'UnitEffects', true},    {'UnitEffects', true}
    'unit effects and dense W', 30, 20, [7, 15],      {'UnitEffects', true, 'Weights', 'dense'}, {'UnitEffects', true}
    'sweeps',                   30, 24, [9, 17],      {},                       {'Method', 'sweeps'}
    'no break',                 30, 24, zeros(1, 0),  {},                       {}
    'no break, unit effects',   30, 24, zeros(1, 0),  {'UnitEffects', true},    {'UnitEffects', true}
  };
  for c = 1:size(cases, 1)
    [label, M, T, breaks, panelOptions, fitOptions] = cases{c, :};
    [y, X, W] = breaks_panel(M, T, breaks, steps(1:numel(breaks), :), panelOptions{:});
    fit = panelbrk_breaks(y, X, T, 'W', W, fitOptions{:});
    assert(isequal(fit.breaks, breaks), '%s: breaks %s, planted %s', label, ...
           mat2str(fit.breaks), mat2str(breaks));
    truth = cumsum([1, 1; steps(1:numel(breaks), :)], 1);
    coef = vertcat(fit.regimes.coef);
    assert(max(abs(coef(:) - truth(:))) < 0.1, '%s: regime coefficients %s, true %s', label, ...
           mat2str(coef, 3), mat2str(truth));
    assert(all(all(vertcat(fit.regimes.se) > 0)), '%s: standard errors must be positive', label);
    % The sweeps may run out near the kinks of the path (and say so); the certified solver not.
    assert(fit.lambdaMax > 0 && (all(fit.convergence.converged) || strcmp(fit.method, 'sweeps')), ...
           '%s: path not converged', label);
    % The grid is the module's, computed once: it starts at the lambdaMax reported (the sweeps
    % may leave a tiny change there, and the model without breaks is then put before it).
    solved = fit.convergence.lambda(:);
    assert(fit.path.lambda(1) == fit.lambdaMax && solved(1) == fit.lambdaMax && ...
           isequal(fit.path.lambda(end - numel(solved) + 1:end), solved), ...
           '%s: the grid is not the module''s from lambdaMax', label);
  end

  [y, X] = breaks_panel(30, 24, [9, 17], steps);
  fit = panelbrk_breaks(y, X, 24);
  rescaled = panelbrk_breaks(y, X .* [1, 1000], 24);
  unscale = @(A) A .* [1, 1000];
  assert(isequal(rescaled.breaks, fit.breaks), 'rescaling a regressor moved the breaks');
  same = @(a, b) max(abs(a(:) - b(:))) <= 1e-9 * max(abs(b(:)));
  assert(same(unscale(vertcat(rescaled.regimes.coef)), vertcat(fit.regimes.coef)) && ...
         same(unscale(rescaled.penalisedPath), fit.penalisedPath) && ...
         same(rescaled.path.criterion, fit.path.criterion), ...
         'a regressor in other units must give the same fit in those units');
end
