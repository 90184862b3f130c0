function test_break_test_bootstrap()
  % The wild bootstrap by unit: the same Seed gives the same draws and p-value, another Seed
  % other draws, and the number of threads changes nothing, for every test.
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
    assert(isequal(one, many, again), 'test %d: the threads changed the result', c);
    assert(~isempty(strfind(one.method, 'bootstrap')) && one.replications == 199);
    assert(one.pValue > 0 && one.pValue <= 1);
    assert(~isequal(one.criticalValues, other.criticalValues), 'test %d: seeds 11 and 12 agree', c);
  end
end
