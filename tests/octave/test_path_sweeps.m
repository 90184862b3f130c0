function test_path_sweeps()
  % Method 'sweeps' gives, slice by slice, the bits of separate panelbrk calls: cold, each from
  % Theta0; warm, chained from the previous slice. W = [] is eye(M).
  %       M   T   K  seed  Tol    MaxSweeps
  cases = [8  10   2   31  1e-9   1000
           5  14   3   32  1e-8   1e5
           12  6   1   33  0      7
           6   1   2   34  1e-10  100];
  lambdas = [0.3, 0.05, 0.01, 0.002, 0];
  % The reference calls that stop at their sweep limit say so; here that is intended.
  previous = warning('off', 'panelbrk:notConverged');
  restore = onCleanup(@() warning(previous));
  for i = 1:rows(cases)
    p = random_panel(cases(i, 1), cases(i, 2), cases(i, 3), cases(i, 4));
    tol = cases(i, 5);
    maxSweeps = cases(i, 6);
    p.Theta0 = 0.01 * ones(p.T, p.K);
    for warm = [false, true]
      [Theta, info] = panelbrk_path(p.y, p.X, p.W, lambdas, p.w, 'Method', 'sweeps', ...
                                    'Theta0', p.Theta0, 'Tol', tol, 'MaxSweeps', maxSweeps, ...
                                    'WarmStart', warm);
      assert(size(Theta), [p.T, p.K, numel(lambdas)]);
      start = p.Theta0;
      for l = 1:numel(lambdas)
        expected = panelbrk(p.y, p.X, p.W, lambdas(l), start, p.w, tol, maxSweeps);
        assert(same_bits(Theta(:, :, l), expected), ...
               'case %d, warm %d, lambda %d: the bits differ from panelbrk', i, warm, l);
        assert(info.breaks(l) == sum(any(expected(2:end, :) ~= 0, 2)));
        if warm
          start = expected;
        end
      end
      assert(isequal(info.iterations, info.sweeps));
      assert(all(info.sweeps <= ceil(maxSweeps)));
      if tol == 0
        assert(~any(info.converged) && all(info.sweeps == maxSweeps));
      end
    end
  end

  % The defaults are Tol 1e-8, MaxSweeps 1e5 and cold starts from zeros; W = [] is eye(M).
  p = random_panel(7, 9, 2, 35);
  W = eye(p.M);
  [Theta, info] = panelbrk_path(p.y, p.X, [], lambdas, p.w, 'method', 'SWEEPS');
  for l = 1:numel(lambdas)
    expected = panelbrk(p.y, p.X, W, lambdas(l), zeros(p.T, p.K), p.w, 1e-8, 1e5);
    assert(same_bits(Theta(:, :, l), expected), 'defaults, lambda %d', l);
  end
  assert(strcmp(info.weightStructure, 'identity') && strcmp(info.method, 'sweeps'));
  % The certificate of each sweeps result is the residual computed from the raw data.
  for l = 1:numel(lambdas)
    r = raw_kkt_residual(p.y, p.X, [], p.w, lambdas(l), Theta(:, :, l));
    assert(abs(info.kkt(l) - r) <= 1e-3 * r + 1e-13, 'lambda %d: kkt %g, raw %g', l, info.kkt(l), r);
  end
  assert(islogical(info.converged) && all(info.converged));
  assert(isequal(size(info.lambda), [1, numel(lambdas)]) && isequal(info.lambda, lambdas));
  printf('sweeps bit-identical to panelbrk on %d panels, cold and warm\n', rows(cases) + 1);
end

function same = same_bits(a, b)
  same = isequal(size(a), size(b)) && isequal(typecast(a(:), 'uint64'), typecast(b(:), 'uint64'));
end
