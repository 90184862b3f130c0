function interrupt_calls(which)
  % Long calls for the Ctrl-C test (interrupt_test.sh), which sends SIGINT while each runs: every
  % one must leave with panelbrk:interrupted, after which the session goes on, a short call
  % works, and the next Ctrl-C interrupts the next long call too. Prints one line per call.
  p = random_panel(400, 60, 3, 5);
  % The certified solver is fast: a long call needs many levels (Theta 200 x 4 x 20000).
  q = random_panel(1000, 200, 4, 6);
  calls = {
    'panelbrk',  @() panelbrk(p.y, p.X, p.W, 0.001, zeros(p.T, p.K), p.w, -1, 1e12)
    'sweeps',    @() panelbrk_path(p.y, p.X, p.W, [0.01, 0.001], p.w, 'Method', 'sweeps', ...
                                   'Tol', 0, 'MaxSweeps', 1e12)
    'certified', @() panelbrk_path(q.y, q.X, [], logspace(-1, -6, 20000), q.w, 'Tol', 0, ...
                                   'MaxIterations', Inf, 'WarmStart', false)
    'bootstrap', @() panelbrk_breaktest(p.y, p.X, p.W, p.T, ...
                                        struct('task', 'sup', 'breaks', 2, 'replications', 1e6, ...
                                               'threads', 4))
  };
  for i = 1:rows(calls)
    if ~strcmp(calls{i, 1}, which) && ~strcmp(which, 'all')
      continue;
    end
    for attempt = 1:2
      printf('running %s %d\n', calls{i, 1}, attempt);
      fflush(stdout);
      try
        theta = calls{i, 2}();
        printf('%s %d returned\n', calls{i, 1}, attempt);
      catch err
        printf('%s %d raised %s\n', calls{i, 1}, attempt, err.identifier);
      end
      fflush(stdout);
      small = panelbrk_path(p.y(1:p.T * 3), p.X(1:p.T * 3, :), [], 0.1, p.w);
      printf('%s %d short call ok\n', calls{i, 1}, attempt);
      fflush(stdout);
    end
  end
end
