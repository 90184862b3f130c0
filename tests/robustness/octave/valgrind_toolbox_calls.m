function valgrind_toolbox_calls()
  % The toolbox's entry point through the modules, for a memcheck run: a few analyses of a
  % panel with two breaks (identity W, a dense W, unit effects) and calls it must refuse.
  p = random_panel(20, 12, 2, 7);
  p.X(:, 1) = 1;
  fits = cell(1, 3);
  fits{1} = panelbrk_breaks(p.y, p.X, p.T);
  fits{2} = panelbrk_breaks(p.y, p.X, p.T, 'W', p.W);
  fits{3} = panelbrk_breaks(p.y, p.X(:, 2), p.T, 'UnitEffects', true);
  for i = 1:numel(fits)
    if ~isstruct(fits{i})
      error('robustness:badFit', 'analysis %d returned no fit', i);
    end
  end
  refused = 0;
  bad = {{p.y, p.X, 7}, {p.y, p.X, p.T, 'NoSuchOption', 1}, {p.y(1:end - 1), p.X, p.T}};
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
