function [y, X, M, T, t, units, y0] = report_panel()
  % The panel of the report that found breaks following rounding: M = 30 units, T = 12 periods,
  % an intercept and one regressor whose coefficients break at periods 5 and 9, noise 0.3
  % (drawn from randn state 1; later draws go on from there). t and units: each row's period
  % and unit; y0: the response without noise.
  randn('state', 1);
  M = 30;
  T = 12;
  X = [ones(M * T, 1), randn(M * T, 1)];
  t = repmat((1:T)', M, 1);
  units = kron((1:M)', ones(T, 1));
  B = [1 2] .* (t < 5) + [2 1] .* (t >= 5 & t < 9) + [0.5 2.5] .* (t >= 9);
  y0 = sum(X .* B, 2);
  y = y0 + 0.3 * randn(M * T, 1);
end
