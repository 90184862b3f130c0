function test_worked_examples()
  % One unit over two periods with one regressor: the examples the sweeps are checked against.
  y = [1; 2];
  X = [1; 1];
  W = 1;
  w = 1;
  start = zeros(2, 1);
  tol = 1e-10;
  many = 1e6;
  % The penalised values carry the line search's error in gamma, amplified: a few 1e-9.
  cases = {
  % lambda  maxSweeps  expected    within
    1,      many,      [1.5; 0],   0
    0.2,    many,      [1.4; 0.2], 5e-9
    0.1,    many,      [1.2; 0.6], 5e-9
    0.1,    1,         [1.5; 0.3], 5e-9
  };
  for i = 1:rows(cases)
    [lambda, maxSweeps, expected, within] = cases{i, :};
    theta = panelbrk(y, X, W, lambda, start, w, tol, maxSweeps);
    assert(size(theta), [2, 1]);
    assert(theta, expected, within);
  end
  printf('%d worked examples passed\n', rows(cases));
end
