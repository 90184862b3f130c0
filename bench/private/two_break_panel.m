function [y, X] = two_break_panel(M, T)
  % M units, T periods, K = 3 (an intercept and two N(0,1) columns) whose slopes break at T/3
  % and 2T/3 by 1 and -2, N(0,1) errors; rows stacked unit by unit (the large-panel timings).
  randn('state', 1);
  X = [ones(M * T, 1), randn(M * T, 2)];
  t = repmat((1:T)', M, 1);
  beta = 1 + (t >= round(T / 3)) - 2 * (t >= round(2 * T / 3));
  y = X(:, 1) + X(:, 2) .* beta - X(:, 3) .* beta + randn(M * T, 1);
end
