function [ssr, coef] = regime_ssr(tables, starts)
  % Weighted least squares with one coefficient vector per regime; starts are the first periods
  % of the regimes (starts(1) = 1). Returns the weighted sum of squared residuals and the
  % coefficients (one row per regime), or ssr = Inf when some regime's regressors are
  % (numerically) collinear, so that its coefficients are not identified.
  K = tables.K;
  T = tables.T;
  edges = [starts(:)', T + 1];
  R = numel(starts);
  if ~tables.unitEffects
    [ssr, coef] = separate_regimes(tables, edges);
    return;
  end
  P = K * R;
  H = zeros(P, P);
  g = zeros(P, 1);
  for r = 1:R
    span = (r - 1) * K + (1:K);
    H(span, span) = tables.cumA(:, :, edges(r + 1)) - tables.cumA(:, :, edges(r));
    g(span) = tables.cumb(:, edges(r + 1)) - tables.cumb(:, edges(r));
  end
  % The unit effects at their optimum are the unit means of y_t - X_t*beta_t over each unit's
  % observed periods.
  G = zeros(tables.M, P);
  counts = max(tables.unitCounts, 1);
  for r = 1:R
    G(:, (r - 1) * K + (1:K)) = (tables.cumX(:, :, edges(r + 1)) - tables.cumX(:, :, edges(r))) ./ counts;
  end
  H = H - G' * weigh_by_counts(tables, G);
  H = (H + H') / 2;
  g = g - G' * tables.nWybar;
  constant = tables.totalQ - tables.ybar' * tables.nWybar;
  scale = max(abs(diag(H)));
  if ~(scale > 0) || rcond(H) < 1e-12
    ssr = Inf;
    coef = NaN(R, K);
    return;
  end
  beta = H \ g;
  ssr = max(constant - g' * beta, 0);
  coef = reshape(beta, K, R)';
end

% Without unit effects the regimes are separate fits.
function [ssr, coef] = separate_regimes(tables, edges)
  R = numel(edges) - 1;
  coef = NaN(R, tables.K);
  ssr = tables.totalQ;
  for r = 1:R
    [explained, beta] = segment_fit(tables, edges(r), edges(r + 1) - 1);
    ssr = ssr - explained;
    coef(r, :) = beta';
  end
  ssr = usable_ssr(ssr);
end
