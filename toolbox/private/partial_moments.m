function moments = partial_moments(y, X, W, M, T)
  % The per-period moments every restricted refit of a partial structural change is assembled
  % from (partial_refit), formed once for all the partitions a fit tries: A(:, :, t) = X_t'*W*X_t
  % and b(:, t) = X_t'*W*y_t, with y, X (stacked unit by unit) and W (symmetrised; [] for the
  % identity) kept for the residuals, from which each SSR is computed.
  K = size(X, 2);
  Ws = [];
  if ~isempty(W)
    Ws = (W + W') / 2;
  end
  Xp = permute(reshape(X, T, M, K), [2 3 1]);   % M x K x T: X_t is Xp(:, :, t)
  Yp = reshape(y, T, M)';                       % M x T: y_t is Yp(:, t)
  if isempty(Ws)
    WXp = Xp;
    WYp = Yp;
  else
    WXp = reshape(Ws * reshape(Xp, M, K * T), M, K, T);
    WYp = Ws * Yp;
  end
  A = zeros(K, K, T);
  b = zeros(K, T);
  for t = 1:T
    A(:, :, t) = Xp(:, :, t)' * WXp(:, :, t);
    b(:, t) = WXp(:, :, t)' * Yp(:, t);
  end
  moments = struct('y', y(:), 'X', X, 'W', Ws, 'M', M, 'T', T, 'A', A, 'b', b);
end
