function test_path_constant()
  % 'Constant': the certified path with no change allowed in some columns. Every point meets the
  % restricted optimality conditions, computed here from the raw y, X and W (the constant
  % columns' entries of rows 2..T left out, as the restriction fixes them), the constant columns'
  % increments are exactly zero, lambdaMax is that of the restricted problem, a logical mask and
  % column numbers are the same call, and no constant columns is the unrestricted call.
  %        M   T   K  seed  weights       constant
  cases = {40  30   3   51  'dense'       1
           25  20   4   52  'nonSymmetric' [4 2]
           50  40   3   53  'identity'    3};
  for i = 1:rows(cases)
    [M, T, K, seed, kind, constant] = cases{i, :};
    p = random_panel(M, T, K, seed);
    W = weights(kind, M, seed);
    [~, info] = panelbrk_path(p.y, p.X, W, [], p.w, 'Constant', constant, 'NumLambda', 1);
    top = info.lambdaMax;
    % Just below lambdaMax a break is born at the size of rounding: only its count is checked.
    [~, edge] = panelbrk_path(p.y, p.X, W, top * [1 + 1e-9, 1 - 1e-6], p.w, 'Constant', constant);
    assert(edge.breaks(1) == 0 && edge.breaks(2) >= 1, '%s: lambdaMax is not where the first break appears', kind);
    lambdas = top * logspace(0, -3, 15);
    [Theta, info] = panelbrk_path(p.y, p.X, W, lambdas, p.w, 'Constant', constant);
    assert(all(info.converged), '%s: not every point converged', kind);
    assert(all(all(all(Theta(2:end, constant, :) == 0))), '%s: a constant column changed', kind);
    free = setdiff(1:K, constant);
    worst = 0;
    unrestricted = 0;
    for l = 1:numel(lambdas)
      r = raw_kkt_residual(p.y, p.X, W, p.w, lambdas(l), Theta(:, :, l), free);
      worst = max(worst, r);
      assert(r <= 1e-10, '%s, lambda %d: raw restricted KKT residual %g', kind, l, r);
      assert(info.kkt(l) <= 1e-10 && info.gap(l) >= 0);
      unrestricted = max(unrestricted, raw_kkt_residual(p.y, p.X, W, p.w, lambdas(l), Theta(:, :, l)));
    end
    assert(unrestricted > 1e-6, '%s: the restriction never binds', kind);
    mask = false(1, K);
    mask(constant) = true;
    again = panelbrk_path(p.y, p.X, W, lambdas, p.w, 'Constant', mask);
    assert(isequal(again, Theta));
    printf('%-12s M=%d T=%d K=%d constant [%s]: %d points, worst raw restricted KKT %.2g\n', ...
           kind, M, T, K, num2str(constant), numel(lambdas), worst);
  end
  p = random_panel(20, 15, 2, 54);
  lambdas = [0.05, 0.01, 0.001];
  assert(isequal(panelbrk_path(p.y, p.X, p.W, lambdas, p.w, 'Constant', []), ...
                 panelbrk_path(p.y, p.X, p.W, lambdas, p.w)));
  assert(isequal(panelbrk_path(p.y, p.X, p.W, lambdas, p.w, 'Constant', false(1, 2)), ...
                 panelbrk_path(p.y, p.X, p.W, lambdas, p.w)));
end

function W = weights(kind, M, seed)
  rand('state', seed);
  switch kind
    case 'dense'
      A = rand(M) - 0.5;
      W = A * A' / M + eye(M);
    case 'nonSymmetric'
      A = rand(M) - 0.5;
      W = A * A' / M + eye(M) + triu(0.05 * rand(M), 1);
    otherwise
      W = [];
  end
end
