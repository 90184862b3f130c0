function test_break_test_bootstrap()
  % The wild bootstrap by unit: the same Seed gives the same draws and p-value, another Seed
  % other draws, and the number of threads changes nothing, for every test. And every draw is
  % the statistic of the panel rebuilt from the null fit with each unit's residuals times one
  % sign: with 6 units, one of the 64 sign patterns, each computed here without the bootstrap
  % (the F statistic too: each draw's on its own residual variance, as observed data).
  M = 30;
  T = 12;
  [y, X] = breaks_panel(M, T, 7, [0.2, 0], 'Seed', 4);
  tests = {{'Test', 'sup'}, {'Test', 'udmax', 'Breaks', 3}, {'Test', 'sequential', 'Breaks', 2}, ...
           {'Test', 'known', 'Dates', 7}, {'Test', 'sequential', 'Breaks', 2, 'Statistic', 'f'}};
  for c = 1:numel(tests)
    options = [tests{c}, {'Replications', 199, 'Seed', 11}];
    one = panelbrk_test(y, X, T, options{:}, 'Threads', 1);
    many = panelbrk_test(y, X, T, options{:}, 'Threads', 4);
    again = panelbrk_test(y, X, T, options{:}, 'Threads', 3);
    other = panelbrk_test(y, X, T, tests{c}{:}, 'Replications', 199, 'Seed', 12, 'Threads', 4);
    assert(isequaln(one, many, again), 'test %d: the threads changed the result', c);   % byDate is NaN where no break fits
    assert(~isempty(strfind(one.method, 'bootstrap')) && one.replications == 199);
    assert(one.pValue > 0 && one.pValue <= 1);
    assert(~isequal(one.criticalValues, other.criticalValues), 'test %d: seeds 11 and 12 agree', c);
  end

  M = 6;
  [y, X] = breaks_panel(M, T, 7, [0.2, 0], 'Seed', 8);
  fitted = X * (X \ y);
  residuals = y - fitted;
  for statistic = {'wald', 'f'}
    settings = struct('task', 'sup', 'breaks', 1, 'statistic', statistic{1});
    patterns = dec2bin(0:2 ^ M - 1) == '1';
    values = zeros(size(patterns, 1), 1);
    for n = 1:size(patterns, 1)
      signs = kron(2 * patterns(n, :)' - 1, ones(T, 1));
      drawn = fitted + signs .* residuals;
      out = panelbrk_breaktest(drawn, X, [], T, settings);
      values(n) = out.statistic;
    end
    settings.replications = 50;
    out = panelbrk_breaktest(y, X, [], T, settings);
    draws = out.replications;
    for b = 1:numel(draws)
      assert(min(abs(values - draws(b))) <= 1e-9 * abs(draws(b)), ...
             '%s: draw %d (%.15g) is the statistic of no sign pattern', statistic{1}, b, draws(b));
    end
  end
end
