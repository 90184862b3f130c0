function c = robustness_panel(M, T, K, seed)
  % A valid call as a cell of the eight inputs: unit-major panel, symmetric positive definite W.
  rand('seed', seed);
  R = M * T;
  X = 2 * rand(R, K) - 1;
  y = X * (0.5 + (1:K)') + 0.1 * (2 * rand(R, 1) - 1);
  B = rand(M, M);
  W = (B * B') / max(M, 1) + eye(M);
  c = {y, X, W, 0.02, zeros(T, K), 0.5 + rand(T - 1, 1), 1e-8, 200};
end
