function valgrind_path_calls()
  % Good and bad calls of panelbrk_path for a memcheck run: every good call, of both methods and
  % with or without info, must return a T x K x L Theta; every bad call of path_bad_calls
  % (tests/octave) must raise its identifier; a warning raised as an error leaves nothing behind.
  shapes = memcheck_shapes();
  lambdas = [0.1, 0.01, 0.001];
  calls = 0;
  for i = 1:rows(shapes)
    p = random_panel(shapes(i, 1), shapes(i, 2), shapes(i, 3), i);
    for W = {p.W, []}
      for method = {'certified', 'sweeps'}
        theta = panelbrk_path(p.y, p.X, W{1}, lambdas, p.w, 'Method', method{1});
        [theta, info] = panelbrk_path(p.y, p.X, W{1}, lambdas, p.w, 'Method', method{1}, ...
                                      'Threads', 2);
        calls = calls + 2;
        if ~isequal(size(theta, 1), shapes(i, 2)) || numel(info.converged) ~= numel(lambdas)
          error('robustness:badSize', 'good call %d (%s): Theta of size %s', i, method{1}, ...
                mat2str(size(theta)));
        end
      end
    end
  end
  % A limit reached: the warning, then the same raised as an error.
  p = random_panel(5, 12, 3, 2);
  theta = panelbrk_path(p.y, p.X, p.W, lambdas, p.w, 'MaxIterations', 1, 'Tol', 0);
  warning('error', 'panelbrk:notConverged');
  expect_raised('panelbrk:notConverged', 'the warning turned into an error', @panelbrk_path, ...
                {p.y, p.X, p.W, lambdas, p.w, 'MaxIterations', 1, 'Tol', 0}, 2);
  warning('on', 'panelbrk:notConverged');
  calls = calls + 2;
  bad = path_bad_calls();
  for i = 1:rows(bad)
    [what, inputs, outputs, identifier] = bad{i, 1:4};
    expect_raised(identifier, what, @panelbrk_path, inputs, outputs);
  end
  printf('valgrind_path_calls: %d good and %d bad calls as expected\n', calls, rows(bad));
end
