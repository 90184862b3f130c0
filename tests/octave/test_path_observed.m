function test_path_observed()
  % panelbrk_path's 'Observed': the rows of the pairs marked false are read as zeros whatever
  % they hold, and the objective is scaled by 1/N, N the observed pairs. So the path equals, bit
  % for bit, the path of the zero-filled panel without 'Observed' at the levels lambda*N/(M*T),
  % for both methods; lambdaMax is the level at which the last break vanishes; and the bad
  % values of the option are refused.
  randn('state', 3);
  M = 9;
  T = 8;
  K = 2;
  X = [ones(M * T, 1), randn(M * T, 1)];
  period = repmat((1:T)', M, 1);
  y = X(:, 1) + X(:, 2) .* (1 + (period >= 5)) + 0.3 * randn(M * T, 1);
  W = eye(M) + 0.3 * ones(M);
  observed = true(M, T);
  observed(2, [1, 5]) = false;
  observed([4, 7], 8) = false;
  N = nnz(observed);
  rowObserved = reshape(observed', [], 1);
  yZero = y .* rowObserved;
  XZero = X .* rowObserved;
  yJunk = y;
  yJunk(~rowObserved) = NaN;
  XJunk = X;
  XJunk(~rowObserved, 2) = Inf;
  w = ones(T - 1, 1);
  lambdas = [0.5, 0.1, 0.02, 0.004];

  for weights = {[], W}
    for method = {'certified', 'sweeps'}
      given = {'Method', method{1}, 'Observed', observed};
      [Theta, info] = panelbrk_path(yJunk, XJunk, weights{1}, lambdas, w, given{:});
      [zeroTheta, zeroInfo] = panelbrk_path(yZero, XZero, weights{1}, lambdas * N / (M * T), w, ...
                                            'Method', method{1});
      assert(isequal(Theta, zeroTheta), '%s: Observed must act as zero rows', method{1});
      assert(isequal(info.lambda, lambdas), '%s: info.lambda are the levels given', method{1});
      assert(max(abs(info.objective - zeroInfo.objective * M * T / N)) <= ...
             1e-14 * max(abs(info.objective)), '%s: the objective is scaled by 1/N', method{1});
      assert(isequal(info.kkt, zeroInfo.kkt), '%s: the relative KKT residual is scale-free', method{1});
    end
    [~, info] = panelbrk_path(yJunk, XJunk, weights{1}, 1, w, 'Observed', observed);
    atMax = panelbrk_path(yJunk, XJunk, weights{1}, info.lambdaMax * [1, 0.99], w, 'Observed', observed);
    assert(~any(any(atMax(2:end, :, 1))) && any(any(atMax(2:end, :, 2))), ...
           'lambdaMax is where the last break vanishes under Observed');
  end

  % The module's grid (lambdas = []) is made from lambdaMax, in the terms of the 1/N objective.
  [gridTheta, gridInfo] = panelbrk_path(yJunk, XJunk, W, [], w, 'Observed', observed);
  [zeroTheta, zeroInfo] = panelbrk_path(yZero, XZero, W, [], w);
  assert(isequal(gridTheta, zeroTheta), 'the grid under Observed: the zero-filled path');
  assert(abs(gridInfo.lambdaMax - zeroInfo.lambdaMax * M * T / N) <= 1e-15 * gridInfo.lambdaMax && ...
         max(abs(gridInfo.lambda - zeroInfo.lambda * M * T / N)) <= 1e-15 * gridInfo.lambdaMax && ...
         gridInfo.lambda(1) == gridInfo.lambdaMax, 'the grid''s levels scale as lambdaMax');

  % Every pair observed: the same as no option.
  assert(isequal(panelbrk_path(y, X, W, lambdas, w, 'Observed', true(M, T)), ...
                 panelbrk_path(y, X, W, lambdas, w)), 'all pairs observed is the balanced path');

  cases = {
    % Observed                 y       identifier                 message fragment
    true(M, T - 1),            y,      'panelbrk:sizeMismatch',   'Observed (input 7) must be M x T = 9x8'
    double(observed),          y,      'panelbrk:invalidOption',  'a full logical M x T matrix'
    false(M, T),               y,      'panelbrk:invalidOption',  'marks no (unit, period) pair'
    observed,                  yJunk([2:end, 1]), 'panelbrk:nonFinite', 'must be finite at the observed pairs'
  };
  for c = 1:size(cases, 1)
    [pattern, response, identifier, fragment] = cases{c, :};
    try
      panelbrk_path(response, X, [], lambdas, w, 'Observed', pattern);
      error('case %d (%s) was accepted', c, identifier);
    catch err
      assert(strcmp(err.identifier, identifier), 'case %d: identifier %s, expected %s (%s)', ...
             c, err.identifier, identifier, err.message);
      assert(~isempty(strfind(err.message, fragment)), 'case %d: message "%s" lacks "%s"', ...
             c, err.message, fragment);
    end
  end
end
