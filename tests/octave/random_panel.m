function p = random_panel(M, T, K, seed)
  % A unit-major panel with coefficients that break at T/3 and 2T/3, symmetric W and positive
  % break weights; the same seed gives the same panel. The one panel maker of the Octave tests.
  rand('state', seed);
  randn('state', seed);
  p.M = M;
  p.T = T;
  p.K = K;
  beta = repmat(linspace(1, 2, K), T, 1);
  beta(floor(T / 3) + 1:end, :) = beta(floor(T / 3) + 1:end, :) + 1;
  if K > 0
    beta(floor(2 * T / 3) + 1:end, 1) = beta(floor(2 * T / 3) + 1:end, 1) - 2;
  end
  p.X = randn(M * T, K);
  p.y = zeros(M * T, 1);
  for i = 1:M
    rows = (i - 1) * T + (1:T);
    p.y(rows) = sum(p.X(rows, :) .* beta, 2) + 0.3 * randn(T, 1);
  end
  A = 0.1 * rand(M);
  p.W = eye(M) + (A + A') / 2;
  p.Theta0 = zeros(T, K);
  p.w = 0.5 + rand(T - 1, 1);
  p.lambda = 0.05;
  p.tol = 1e-9;
  p.maxSweeps = 1000;
end
