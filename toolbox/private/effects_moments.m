function moments = effects_moments(y, X, W, M, T, observed, coupled)
  % The per-period moments of panelbrk_segments' effects task, from which it fits any partition
  % with one set of unit effects shared by all regimes: A (K x K x T) X_t'*W*X_t, b (K x T)
  % X_t'*W*y_t, q (1 x T) y_t'*W*y_t, C (M x K x T) D_t*W*X_t and d (M x T) D_t*W*y_t, D_t the
  % diagonal of period t's observed units, and the effects' normal matrix of each period
  % G_t = D_t*W*D_t: effectDiagonal (M x T) when W is [] (the identity) or diagonal,
  % effectCommon (M x M) when it is the same in every period (balanced), else effectPeriods
  % (M x M x T). W is symmetric. y and X are stacked unit by unit, zero where not observed;
  % pass y as residuals of a fixed fit, so that the sums are as small as the residuals (no SSR
  % changes). coupled: two-way effects on an unbalanced panel, y and X time-concentrated
  % (concentrate_time_effects), so that unit i's effect enters period t concentrated too and
  % G_t = D_t*W*D_t - u_t*u_t'/(1'*u_t), u_t = D_t*W*d_t.
  K = size(X, 2);
  Xp = permute(reshape(X, T, M, K), [2 3 1]);   % M x K x T: X_t is Xp(:,:,t)
  Yp = reshape(y, T, M)';                       % M x T: y_t is Yp(:,t)
  if isempty(W)
    WXp = Xp;
    WYp = Yp;
  else
    WXp = reshape(weight_times(W, reshape(Xp, M, K * T)), M, K, T);
    WYp = weight_times(W, Yp);
  end
  A = zeros(K, K, T);
  b = zeros(K, T);
  for t = 1:T
    A(:, :, t) = Xp(:, :, t)' * WXp(:, :, t);
    b(:, t) = Xp(:, :, t)' * WYp(:, t);
  end
  moments = struct('A', (A + permute(A, [2 1 3])) / 2, 'b', b, 'q', sum(Yp .* WYp, 1));
  moments.C = WXp .* permute(observed, [1 3 2]);
  moments.d = WYp .* observed;
  diagonal = isempty(W) || nnz(W) == nnz(diag(W));
  if diagonal && ~coupled
    weights = ones(M, 1);
    if ~isempty(W)
      weights = full(diag(W));
    end
    moments.effectDiagonal = weights .* double(observed);
  elseif ~coupled && all(observed(:))
    moments.effectCommon = full(W);
  else
    if isempty(W)
      W = eye(M);
    end
    G = zeros(M, M, T);
    for t = 1:T
      d = double(observed(:, t));
      Gt = full(W) .* (d * d');
      if coupled
        u = sum(Gt, 2);
        Gt = Gt - u * u' / sum(u);
      end
      G(:, :, t) = (Gt + Gt') / 2;
    end
    moments.effectPeriods = G;
  end
end
