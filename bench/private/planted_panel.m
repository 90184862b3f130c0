function [y, X] = planted_panel(M, T, K, seed)
  % M units, T periods, K regressors (an intercept and K-1 N(0,1) columns), breaks of 0.5 in
  % every coefficient at T/4, T/2 and 3T/4, N(0,1) errors; rows stacked unit by unit.
  randn('state', seed);
  X = [ones(M * T, 1), randn(M * T, K - 1)];
  period = repmat((1:T)', M, 1);
  shift = 0.5 * ((period > T / 4) + (period > T / 2) + (period > 3 * T / 4));
  y = sum(X .* (1 + shift), 2) + randn(M * T, 1);
end
