function valgrind_toolbox_calls()
  % The toolbox's entry points through the modules, for a memcheck run: a few analyses of a
  % panel with two breaks (identity W, a dense W, unit effects, time effects, a fixed number of
  % breaks), its tests (bootstrap and known dates) and calls they must refuse.
  p = random_panel(20, 12, 2, 7);
  p.X(:, 1) = 1;
  fits = cell(1, 6);
  fits{1} = panelbrk_breaks(p.y, p.X, p.T);
  fits{2} = panelbrk_breaks(p.y, p.X, p.T, 'W', p.W);
  fits{3} = panelbrk_breaks(p.y, p.X(:, 2), p.T, 'UnitEffects', true);
  fits{4} = panelbrk_breaks(p.y, p.X(:, 2), p.T, 'TimeEffects', true, 'NumBreaks', 2);
  fits{5} = panelbrk_test(p.y, p.X, p.T, 'Replications', 49, 'Seed', 3);
  fits{6} = panelbrk_test(p.y, p.X, p.T, 'Test', 'known', 'Dates', [5 9]);
  for i = 1:numel(fits)
    if ~isstruct(fits{i})
      error('robustness:badFit', 'analysis %d returned no fit', i);
    end
  end
  refused = 0;
  bad = {{p.y, p.X, 7}, {p.y, p.X, p.T, 'NoSuchOption', 1}, {p.y(1:end - 1), p.X, p.T}, ...
         {p.y, p.X, p.T, 'Dates', [5 5]}};
  for i = 1:numel(bad)
    try
      panelbrk_breaks(bad{i}{:});
    catch err
      if strncmp(err.identifier, 'panelbrk:', 9)
        refused = refused + 1;
      end
    end
  end
  if refused ~= numel(bad)
    error('robustness:notRefused', '%d of %d bad analyses refused', refused, numel(bad));
  end
  printf('valgrind_toolbox_calls: %d analyses and %d refusals as expected\n', numel(fits), refused);
end
