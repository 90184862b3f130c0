function refit = refit_regimes(y, X, W, M, T, starts, unitEffects, model)
  % Weighted least squares with one coefficient vector per regime, in the units of X, with
  % standard errors clustered by unit. The weighted SSR is sum_t e_t'*W*e_t; W is symmetric,
  % or [] for the identity. With unit effects, y and the regime regressors are demeaned within
  % each unit, which is the exact least-squares profile of the unit effects for any W (their
  % normal equations hold at the unit means of y_t - X_t*beta_t).
  %
  % The scores of unit i are sum_t (W*Z_t)(i,:)'*e_it; the covariance is the sandwich
  % c * inv(H) * (sum_i s_i*s_i') * inv(H) with c = M/(M-1) * (N-1)/(N-P), P the number of
  % regime coefficients (the unit effects are nested in the clusters and not counted) plus the
  % time effects not nested in them (effect_count of model: T, or T-1 with unit effects).
  % With time effects y and X come with them concentrated out (concentrate_time_effects):
  % the fit, the residuals and the scores are then those of the model with period dummies.
  K = size(X, 2);
  R = numel(starts);
  P = K * R;
  N = M * T;
  [~, outsideUnits] = effect_count(model);
  regimeOf = zeros(T, 1);
  regimeOf(starts) = 1;
  regimeOf = cumsum(regimeOf);
  rowRegime = repmat(regimeOf, M, 1);
  Z = zeros(N, P);
  for r = 1:R
    in = rowRegime == r;
    Z(in, (r - 1) * K + (1:K)) = X(in, :);
  end
  if unitEffects
    y = demean_units(y, M, T);
    Z = demean_units(Z, M, T);
  end
  WZ = apply_weights(W, Z, M, T);
  H = Z' * WZ;
  H = (H + H') / 2;
  beta = H \ (WZ' * y);
  e = y - Z * beta;
  ssr = e' * apply_weights(W, e, M, T);
  scores = reshape(sum(reshape(WZ .* e, T, M, P), 1), M, P);
  bread = inv(H);
  correction = M / (M - 1) * (N - 1) / (N - P - outsideUnits);
  V = correction * bread * (scores' * scores) * bread;
  se = sqrt(max(diag(V), 0));
  if M < 2
    se(:) = NaN;
  end
  refit = struct('coef', reshape(beta, K, R)', 'se', reshape(se, K, R)', 'ssr', ssr, ...
                 'residuals', e);
  refit.covariance = V;
end

% W applied to every period's M rows of A (stacked unit by unit).
function WA = apply_weights(W, A, M, T)
  if isempty(W)
    WA = A;
    return;
  end
  C = size(A, 2);
  byUnit = reshape(permute(reshape(A, T, M, C), [2 1 3]), M, T * C);
  WA = reshape(permute(reshape(W * byUnit, M, T, C), [2 1 3]), T * M, C);
end
