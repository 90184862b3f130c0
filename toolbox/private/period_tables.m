function tables = period_tables(y, X, W, M, T, observed, effectWeights)
  % The per-period moments behind every least-squares fit with unit effects of a partition into
  % regimes (regime_ssr): running sums over periods of A_t = X_t'*W*X_t, b_t = X_t'*W*y_t and
  % q_t = y_t'*W*y_t (cumA(:,:,t+1) is the sum over periods 1..t), and the sums of the unit
  % effects' normal equations, from which the effects are profiled out. W is symmetric,
  % or [] for the identity. y and X are stacked unit by unit; pass y as residuals of a fixed
  % fit, so that the sums are as small as the residuals (no SSR changes). The rows where
  % observed (M x T logical) is false hold zeros, so the sums run over the observed units; N
  % counts the observations, unitCounts (M x 1) each unit's and observedUnits the units with any.
  % The unit effects are profiled out exactly for any W and any pattern of observed pairs (and
  % with effectWeights, beside time effects).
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
  A = (A + permute(A, [2 1 3])) / 2;
  tables = struct('M', M, 'T', T, 'K', K, 'unitEffects', true);
  tables.unitCounts = sum(observed, 2);
  tables.N = sum(tables.unitCounts);
  tables.observedUnits = nnz(tables.unitCounts);
  tables.A = A;
  tables.b = b;
  tables.cumA = cat(3, zeros(K, K), cumsum(A, 3));
  tables.cumb = [zeros(K, 1), cumsum(b, 2)];
  tables.totalQ = sum(sum(Yp .* WYp));
  % The unit effects' normal equations B*a = d - C*beta: cumDWX holds the running sums over
  % periods of D_t*W*X_t (C of a regime is their difference), d = sum_t D_t*W*y_t; both with
  % the rows of the units not observed in a period zeroed (D_t).
  % cumBinvC those of inv(B)*D_t*W*X_t, so that a regime's profile costs no solve with B.
  mask = permute(observed, [1 3 2]);            % M x 1 x T
  DWXp = WXp .* mask;
  % With two-way effects on an unbalanced panel the caller gives the coupled normal matrix
  % (concentrate_time_effects); X and y are then time-concentrated.
  if nargin < 7 || isempty(effectWeights)
    effectWeights = unit_effect_weights(W, observed);
  end
  BinvDWXp = reshape(solve_unit_effects(effectWeights, reshape(DWXp, M, K * T)), M, K, T);
  tables.cumDWX = cat(3, zeros(M, K), cumsum(DWXp, 3));
  tables.cumBinvC = cat(3, zeros(M, K), cumsum(BinvDWXp, 3));
  tables.d = sum(WYp .* observed, 2);
  tables.Binvd = solve_unit_effects(effectWeights, tables.d);
end
