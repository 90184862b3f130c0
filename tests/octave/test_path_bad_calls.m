function test_path_bad_calls()
  % Each call breaks exactly one rule and must raise that rule's identifier, with a message
  % naming the argument or option, leaving every input unchanged.
  calls = path_bad_calls();
  check_bad_calls(@panelbrk_path, calls);

  % The sweeps take an indefinite W as panelbrk does; it then has no lambdaMax.
  p = random_panel(3, 4, 2, 11);
  [~, info] = panelbrk_path(p.y, p.X, diag([-3, 1, 1]), [0.1, 0.01], p.w, 'Method', 'sweeps');
  assert(isnan(info.lambdaMax));
end
