function [ssr, coef] = regime_ssr(tables, starts)
  % Weighted least squares with one coefficient vector per regime and unit effects (tables from
  % period_tables with unitEffects true); starts are the first periods of the regimes
  % (starts(1) = 1). Returns the weighted sum of squared residuals and the coefficients (one
  % row per regime), or ssr = Inf when the regressors are (numerically) collinear, so that the
  % coefficients are not identified. With unit effects the regimes share the effects, so the
  % SSR does not add up over regimes and the exact segment engine does not apply.
  % tables.constant (logical 1 x K, when present): the partial structural change, those columns
  % with one coefficient across the regimes (their rows of coef repeat it); the unknowns are
  % then the constant columns' and the breaking columns' of each regime, as one regime's
  % columns summed over the regimes.
  K = tables.K;
  T = tables.T;
  edges = [starts(:)', T + 1];
  R = numel(starts);
  P = K * R;
  H = zeros(P, P);
  g = zeros(P, 1);
  for r = 1:R
    span = (r - 1) * K + (1:K);
    H(span, span) = tables.cumA(:, :, edges(r + 1)) - tables.cumA(:, :, edges(r));
    g(span) = tables.cumb(:, edges(r + 1)) - tables.cumb(:, edges(r));
  end
  % The unit effects at their optimum solve B*a = d - C*beta (see period_tables): profiled
  % out, H - C'*inv(B)*C, g - C'*inv(B)*d and q - d'*inv(B)*d.
  C = zeros(tables.M, P);
  BinvC = zeros(tables.M, P);
  for r = 1:R
    span = (r - 1) * K + (1:K);
    C(:, span) = tables.cumDWX(:, :, edges(r + 1)) - tables.cumDWX(:, :, edges(r));
    BinvC(:, span) = tables.cumBinvC(:, :, edges(r + 1)) - tables.cumBinvC(:, :, edges(r));
  end
  if isfield(tables, 'constant') && any(tables.constant)
    restriction = partial_restriction(tables.constant, R);
    H = restriction' * H * restriction;
    g = restriction' * g;
    C = C * restriction;
    BinvC = BinvC * restriction;
  else
    restriction = 1;
  end
  H = H - C' * BinvC;
  H = (H + H') / 2;
  g = g - BinvC' * tables.d;
  constant = tables.totalQ - tables.d' * tables.Binvd;
  scale = max(abs(diag(H)));
  if ~(scale > 0) || rcond(H) < 1e-12
    ssr = Inf;
    coef = NaN(R, K);
    return;
  end
  beta = H \ g;
  ssr = max(constant - g' * beta, 0);
  if isnan(ssr)
    ssr = Inf;
  end
  coef = reshape(restriction * beta, K, R)';
end

% The K*R x (Kc + Kb*R) map from the restricted unknowns (the constant columns, then the
% breaking columns regime by regime) to one coefficient vector per regime.
function L = partial_restriction(constant, R)
  K = numel(constant);
  fixed = find(constant);
  breaking = find(~constant);
  Kc = numel(fixed);
  Kb = numel(breaking);
  L = zeros(K * R, Kc + Kb * R);
  for r = 1:R
    L((r - 1) * K + fixed, 1:Kc) = eye(Kc);
    L((r - 1) * K + breaking, Kc + (r - 1) * Kb + (1:Kb)) = eye(Kb);
  end
end
