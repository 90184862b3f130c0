function refit = refit_regimes(y, X, W, M, T, starts, unitEffects, observed, model)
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
  %
  % On an unbalanced panel (observed, M x T logical) the rows of pairs not observed hold zeros
  % in y and X, so they stay zero in Z and in the residuals: every sum, and so the fit, is that
  % of weighted least squares on the observed rows alone with the weight W(obs, obs) in each
  % period; N counts the observations and M the units observed at least once.
  K = size(X, 2);
  R = numel(starts);
  P = K * R;
  N = nnz(observed);
  clusters = nnz(any(observed, 2));
  [~, outsideUnits] = effect_count(model);
  regimeOf = zeros(T, 1);
  regimeOf(starts) = 1;
  regimeOf = cumsum(regimeOf);
  rowRegime = repmat(regimeOf, M, 1);
  Z = zeros(M * T, P);
  for r = 1:R
    in = rowRegime == r;
    Z(in, (r - 1) * K + (1:K)) = X(in, :);
  end
  if unitEffects
    y = demean_units(y, M, T, observed, model.coupling);
    Z = demean_units(Z, M, T, observed, model.coupling);
  end
  % The least squares run in standardised units (each column of Z and y divided by its largest
  % absolute value), so that no scale of X or y under- or overflows the normal equations or
  % hides a singular one; the results are scaled back.
  zScale = unit_scale(max(abs(Z), [], 1));
  yScale = unit_scale(max(abs(y)));
  Z = Z ./ zScale;
  y = y / yScale;
  WZ = apply_weights(W, Z, M, T);
  H = Z' * WZ;
  H = (H + H') / 2;
  g = WZ' * y;
  if rcond(H) < 1e-12
    warning('panelbrk:rankDeficient', ['The refit is numerically singular (reciprocal condition ', ...
            '%.2g in standardised units): its regressors are nearly collinear within a regime, ', ...
            'and its coefficients and standard errors are unreliable.'], rcond(H));
    bread = pinv(H);
    beta = bread * g;
  else
    bread = inv(H);
    beta = H \ g;
  end
  e = y - Z * beta;
  ssr = e' * apply_weights(W, e, M, T);
  scores = reshape(sum(reshape(WZ .* e, T, M, P), 1), M, P);
  correction = clusters / (clusters - 1) * (N - 1) / (N - P - outsideUnits);
  V = correction * bread * (scores' * scores) * bread;
  se = sqrt(max(diag(V), 0));
  if clusters < 2
    se(:) = NaN;
  end
  unitsBack = yScale ./ zScale';
  beta = beta .* unitsBack;
  se = se .* unitsBack;
  V = V .* (unitsBack * unitsBack');
  e = e * yScale;
  ssr = ssr * yScale ^ 2;
  refit = struct('coef', reshape(beta, K, R)', 'se', reshape(se, K, R)', 'ssr', ssr, ...
                 'residuals', e);
  refit.covariance = V;
end

% A scale of 0 (a column that is zero throughout) leaves the column as it is.
function s = unit_scale(s)
  s(~(s > 0)) = 1;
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
