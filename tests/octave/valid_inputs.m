function [y, X, W, lambda, Theta0, w, tol, maxSweeps] = valid_inputs()
  % A small valid call: M = 3 units, T = 4 periods, K = 2 regressors, with a -0 and an exact
  % break so that inputs hold values a careless copy would change.
  p = random_panel(3, 4, 2, 11);
  y = p.y;
  X = p.X;
  X(5, 1) = -0;
  W = p.W;
  lambda = 0.05;
  Theta0 = 0.1 * ones(4, 2);
  w = p.w;
  tol = 1e-10;
  maxSweeps = 200;
end
