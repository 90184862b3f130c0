function test_break_test_effects()
  % With unit effects the tests date what the estimator dates: the sup statistic of m breaks sits
  % at panelbrk_breaks' least-SSR partition with m breaks (the exact unit-effects search, the
  % effects shared by every regime), for unit effects alone, two-way and with 'Constant'; udmax
  % takes each m's statistic at that m's partition (the 'known' statistic there); and the draws,
  % each dated by the same search, do not depend on the number of threads. The statistic itself
  % is checked against least squares with dummies here for 'Constant' and in
  % test_break_test_models for the rest.
  randn('state', 8);
  M = 15;
  T = 16;
  a = randn(M, 1);
  t = repmat((1:T)', M, 1);
  u = kron((1:M)', ones(T, 1));
  X = [randn(M * T, 1) + a(u), randn(M * T, 1)];
  y = a(u) + X(:, 1) .* (1 + 0.25 * (t >= 6)) + X(:, 2) .* (1 - 0.25 * (t >= 11)) + randn(M * T, 1);
  % The issue's design: the demeaned data's search dated m = 3 at [10 13 15] (SSR 214.1219);
  % the estimator's optimum is [3 10 14] (211.0645).
  res = panelbrk_test(y, X, T, 'UnitEffects', true, 'Breaks', 3, 'Replications', 1);
  assert(isequal(res.dates, [3, 10, 14]), 'm = 3 dated %s', mat2str(res.dates));
  cases = {
    % the model's options                            the test's                      most m
    {'UnitEffects', true},                           {},                             4
    {'UnitEffects', true, 'TimeEffects', true},      {},                             3
    {'UnitEffects', true, 'Constant', 2},            {},                             3
    {'UnitEffects', true},                           {'SE', 'period', 'Statistic', 'f'}, 2
  };
  for c = 1:size(cases, 1)
    [model, test, most] = cases{c, :};
    options = [model, test];
    res = panelbrk_test(y, X, T, options{:}, 'Test', 'udmax', 'Breaks', most, 'Replications', 1);
    for m = 1:most
      fit = panelbrk_breaks(y, X, T, model{:}, 'NumBreaks', m);
      assert(fit.exact, 'case %d m = %d: the search did not close', c, m);
      sup = panelbrk_test(y, X, T, options{:}, 'Breaks', m, 'Replications', 1);
      assert(isequal(sup.dates, fit.breaks), 'case %d m = %d: test %s, estimator %s', c, m, ...
             mat2str(sup.dates), mat2str(fit.breaks));
      known = panelbrk_test(y, X, T, options{:}, 'Test', 'known', 'Dates', fit.breaks, ...
                            'Replications', 1);
      assert(sup.statistic == known.statistic && res.byBreaks(m) == sup.statistic, ...
             'case %d m = %d: sup %.15g, known %.15g, udmax %.15g', c, m, sup.statistic, ...
             known.statistic, res.byBreaks(m));
    end
  end
  % 'Constant' with unit effects: the Wald statistic of equal breaking coefficients at the
  % dates, by least squares with unit dummies, the constant column once and the breaking one per
  % regime, clustered by unit (factor G/(G-1)*(N-1)/(N-P), P the coefficients, not the dummies).
  dates = [5, 11];
  res = panelbrk_test(y, X, T, 'UnitEffects', true, 'Constant', 1, 'Test', 'known', 'Statistic', 'wald', ...
                      'Dates', dates, 'Replications', 1);
  regime = 1 + (t >= dates(1)) + (t >= dates(2));
  Z = [X(:, 1), X(:, 2) .* (regime == 1:3)];
  D = [double(u == 1:M), Z];
  b = D \ y;
  e = y - D * b;
  H = D' * D;
  S = zeros(M, size(D, 2));
  for i = 1:M
    S(i, :) = sum(D(u == i, :) .* e(u == i), 1);
  end
  N = M * T;
  P = size(Z, 2);
  V = M / (M - 1) * (N - 1) / (N - P) * (H \ (S' * S)) / H;
  R = [zeros(2, M + 1), [-1, 1, 0; 0, -1, 1]];
  expected = (R * b)' * ((R * V * R') \ (R * b)) / 2;
  assert(abs(res.statistic - expected) <= 1e-9 * expected, '''Constant'': %.15g against %.15g', ...
         res.statistic, expected);
  [one, oneDraws] = panelbrk_test(y, X, T, 'UnitEffects', true, 'Replications', 49, 'Threads', 1);
  [~, fourDraws] = panelbrk_test(y, X, T, 'UnitEffects', true, 'Replications', 49, 'Threads', 4);
  assert(isequal(oneDraws, fourDraws) && all(isfinite(oneDraws)), 'the draws depend on the threads');
  assert(one.byDate(one.dates) == one.statistic, 'byDate at the date is not the statistic');
  printf('with unit effects the tests date what the estimator dates\n');
end
