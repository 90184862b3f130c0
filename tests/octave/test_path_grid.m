function test_path_grid()
  % What the module owns: the lambda grid (the one the toolbox made, lambdaMax * logspace(0,
  % log10(LambdaRatio), NumLambda), bit for bit, starting at info.lambdaMax), MaxBreaks, Tol 0
  % without a limit returning, and 'Threads' beyond the machine giving the same bits.
  p = random_panel(20, 12, 2, 41);
  for method = {'certified', 'sweeps'}
    [theta, info] = panelbrk_path(p.y, p.X, p.W, [], p.w, 'Method', method{1});
    n = numel(info.lambda);
    assert(size(theta, 3) == n && n > 1, '%s: %d levels', method{1}, n);
    assert(isequal(info.lambda, info.lambdaMax * logspace(0, -3, n)), ...
           '%s: the default grid is not the toolbox''s', method{1});
    [theta, info] = panelbrk_path(p.y, p.X, p.W, [], p.w, 'Method', method{1}, ...
                                  'NumLambda', 7, 'LambdaRatio', 0.02);
    assert(isequal(info.lambda, info.lambdaMax * logspace(0, log10(0.02), 7)), ...
           '%s: the grid of NumLambda 7, LambdaRatio 0.02', method{1});
    % The same list given explicitly gives the same bits.
    again = panelbrk_path(p.y, p.X, p.W, info.lambda, p.w, 'Method', method{1});
    assert(isequal(typecast(again(:), 'uint64'), typecast(theta(:), 'uint64')), ...
           '%s: the grid solved differs from the same list given', method{1});

    % MaxBreaks: the path ends at the first level with more breaks.
    [theta, info] = panelbrk_path(p.y, p.X, p.W, [], p.w, 'Method', method{1}, 'MaxBreaks', 1);
    assert(size(theta, 3) == numel(info.lambda) && numel(info.breaks) == numel(info.lambda));
    assert(all(info.breaks(1:end - 1) <= 1), '%s: MaxBreaks', method{1});
  end

  % Tol 0 without a limit returns; the points say they stalled or converged.
  [theta, info] = panelbrk_path(p.y, p.X, p.W, [0.05, 0.005], p.w, 'Tol', 0, ...
                                'MaxIterations', Inf);
  assert(all(info.stalled | info.converged));
  [theta, info] = panelbrk_path(p.y, p.X, p.W, [0.05, 0.005], p.w, 'Method', 'sweeps', ...
                                'Tol', 0, 'MaxSweeps', Inf);
  assert(all(info.stalled | info.converged));
  lastwarn('');
  theta = panelbrk(p.y, p.X, p.W, 0.05, zeros(p.T, p.K), p.w, 0, Inf);
  assert(all(isfinite(theta(:))));

  % Threads beyond the machine: the machine's threads, the same bits.
  q = random_panel(300, 30, 3, 42);
  base = panelbrk_path(q.y, q.X, q.W, [0.05, 0.005], q.w);
  many = panelbrk_path(q.y, q.X, q.W, [0.05, 0.005], q.w, 'Threads', 1e9);
  assert(isequal(typecast(many(:), 'uint64'), typecast(base(:), 'uint64')));
  printf('grid, MaxBreaks, unbounded limits and thread cap as expected\n');
end
