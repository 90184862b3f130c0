function test_path_certified()
  % The certified solver's points satisfy the optimality conditions to 1e-10, as computed here
  % from the raw y, X and W, on panels with dense, non-symmetric, diagonal and identity W, along a
  % 20-level path from lambdaMax down to lambdaMax/1000, every point converged.
  %        M   T   K  seed  weights
  cases = {40  30   3   41  'dense'
           25  20   2   42  'nonSymmetric'
           30  25   4   43  'diagonal'
           50  40   3   44  'identity'
           60  12   5   45  'identity []'};
  for i = 1:rows(cases)
    [M, T, K, seed, kind] = cases{i, :};
    p = random_panel(M, T, K, seed);
    W = weights(kind, M, seed);
    [~, info] = panelbrk_path(p.y, p.X, W, 1, p.w);
    lambdas = info.lambdaMax * logspace(0, -3, 20);
    [Theta, info] = panelbrk_path(p.y, p.X, W, lambdas, p.w);
    assert(size(Theta), [T, K, 20]);
    assert(all(info.converged), '%s: not every point converged', kind);
    assert(strcmp(info.method, 'certified'));
    worst = 0;
    for l = 1:numel(lambdas)
      r = raw_kkt_residual(p.y, p.X, W, p.w, lambdas(l), Theta(:, :, l));
      worst = max(worst, r);
      assert(r <= 1e-10, '%s, lambda %d: raw KKT residual %g', kind, l, r);
      assert(info.kkt(l) <= 1e-10 && info.gap(l) >= 0 && info.distance(l) >= 0);
      assert(info.breaks(l) == sum(any(Theta(2:end, :, l) ~= 0, 2)));
    end
    % lambdaMax is exact: no break at it, at least one just below it.
    assert(info.breaks(1) == 0);
    [~, below] = panelbrk_path(p.y, p.X, W, 0.999 * info.lambdaMax, p.w);
    assert(below.breaks >= 1, '%s: no break just below lambdaMax', kind);
    printf('%-14s M=%d T=%d K=%d: 20 points converged, worst raw KKT residual %.2g, weights %s\n', ...
           kind, M, T, K, worst, info.weightStructure);
  end

  % Fewer units than regressors: every period's Gram is singular, so no distance bound exists
  % and the gap bound is not finite, but the optimality conditions still hold.
  p = random_panel(2, 12, 3, 47);
  [~, info] = panelbrk_path(p.y, p.X, [], 1, p.w);
  lambdas = info.lambdaMax * logspace(0, -3, 20);
  [Theta, info] = panelbrk_path(p.y, p.X, [], lambdas, p.w);
  assert(all(info.converged) && all(isnan(info.distance)) && all(info.gap == Inf));
  for l = 1:numel(lambdas)
    assert(raw_kkt_residual(p.y, p.X, [], p.w, lambdas(l), Theta(:, :, l)) <= 1e-10);
  end

  % W = [] is the identity: an explicit eye(M) is recognised as one and gives the same bits.
  p = random_panel(20, 15, 2, 46);
  lambdas = [0.05, 0.01, 0.001];
  [implicit, a] = panelbrk_path(p.y, p.X, [], lambdas, p.w);
  [explicit, b] = panelbrk_path(p.y, p.X, eye(20), lambdas, p.w);
  assert(strcmp(a.weightStructure, 'identity') && strcmp(b.weightStructure, 'identity'));
  assert(isequal(typecast(implicit(:), 'uint64'), typecast(explicit(:), 'uint64')));

  % Thread count changes no bit; neither does PANELBRK_NUM_THREADS.
  one = panelbrk_path(p.y, p.X, p.W, lambdas, p.w, 'Threads', 1);
  many = panelbrk_path(p.y, p.X, p.W, lambdas, p.w, 'Threads', 7);
  previous = getenv('PANELBRK_NUM_THREADS');
  setenv('PANELBRK_NUM_THREADS', '2');
  capped = panelbrk_path(p.y, p.X, p.W, lambdas, p.w);
  setenv('PANELBRK_NUM_THREADS', previous);
  assert(isequal(typecast(one(:), 'uint64'), typecast(many(:), 'uint64')));
  assert(isequal(typecast(one(:), 'uint64'), typecast(capped(:), 'uint64')));
end

function W = weights(kind, M, seed)
  rand('state', seed);
  switch kind
    case 'dense'
      A = rand(M) - 0.5;
      W = eye(M) + A * A' / M;
    case 'nonSymmetric'
      % A positive definite symmetric part plus an antisymmetric one.
      A = rand(M) - 0.5;
      N = rand(M) - 0.5;
      W = eye(M) + A * A' / M + (N - N');
    case 'diagonal'
      W = diag(0.5 + rand(M, 1));
    case 'identity'
      W = eye(M);
    case 'identity []'
      W = [];
  end
end
