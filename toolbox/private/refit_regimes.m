function refit = refit_regimes(y, X, W, M, T, starts, unitEffects, seChoice, observed, model, WX, ...
                               weightFactor)
  % Weighted least squares with one coefficient vector per regime, in the units of X, with the
  % covariance seChoice asks for. The weighted SSR is sum_t e_t'*W*e_t; W is symmetric, or []
  % for the identity. With unit effects, y and the regime regressors are demeaned within each unit,
  % which is the exact least-squares profile of the unit effects for any W (their normal
  % equations hold at the unit means of y_t - X_t*beta_t).
  %
  % seChoice: struct with fields type ('unit' when not given, 'period', 'twoway',
  % 'driscoll-kraay', 'hac', 'classical') and lags (driscoll-kraay). The sandwiches are
  % c * inv(H) * meat * inv(H), H = Z'*W*Z for the regime regressors Z, from the scores of
  % each observation, s_it = (W*Z_t)(i,:)'*e_it, summed by unit (s_i), by period
  % (s_t = Z_t'*W*e_t) or not at all; c = G/(G-1) * (N-1)/(N-P) for G clusters, P the number of
  % regime coefficients (the unit effects are nested in the unit clusters and not counted).
  % The two-way meat is (N-1)/(N-P) * (M/(M-1)*sum s_i*s_i' + T/(T-1)*sum s_t*s_t'
  % - N/(N-1)*sum s_it*s_it'); the Driscoll-Kraay meat sum s_t*s_t' + sum_{j=1..L} (1-j/(L+1))
  % * sum_t (s_t*s_{t-j}' + s_{t-j}*s_t'), with the factor for G = T; the HAC meat the same sum
  % over every lag with quadratic spectral weights (quadratic_spectral_meat). Classical:
  % SSR/(N-P-u*M) * inv(H), u = 1 with unit effects. With time effects (model, effect_count)
  % y and X come with them concentrated out (concentrate_time_effects), so the fit, the
  % residuals and the scores are those of the model with period dummies, and P counts the
  % time effects not nested in the units (T, or T-1 with unit effects) as such a model does.
  %
  % On an unbalanced panel (observed, M x T logical) the rows of pairs not observed hold zeros
  % in y and X, so they stay zero in Z, in the residuals and in the scores: every sum, and so
  % the fit, is that of weighted least squares on the observed rows alone with the weight
  % W(obs, obs) in each period; N counts the observations and M the units observed at least
  % once. WX, when given and not empty, is W times X with its rows period-major (period by
  % period, unit fastest), which the refit then need not form. weightFactor, when given and
  % not empty, is a sparse A with W = A'*A (the spatial-error weight's I - rho*Ws, sparser
  % than W): the products with W and the SSR, sum_t |A*e_t|^2, then go through A.
  if nargin < 11
    WX = [];
  end
  if nargin < 12
    weightFactor = [];
  end
  if nargin < 8 || isempty(seChoice)
    seChoice = struct('type', 'unit', 'lags', []);
  end
  if nargin < 9
    observed = true(M, T);
  end
  outsideUnits = 0;
  if nargin >= 10
    [~, outsideUnits] = effect_count(model);
  end
  K = size(X, 2);
  R = numel(starts);
  P = K * R;
  regimeOf = zeros(T, 1);
  regimeOf(starts) = 1;
  regimeOf = cumsum(regimeOf);
  % The least squares run in standardised units (each regime's columns of X and y divided by
  % their largest absolute value), so that no scale of X or y under- or overflows the normal
  % equations or hides a singular one; the results are scaled back.
  if unitEffects
    coupling = [];
    if nargin >= 10
      coupling = model.coupling;
    end
    % The profiled regime design one period at a time (profiled_period), never whole: its
    % columns are not zero outside their regimes, so the N x K*R design would be dense. A
    % first pass finds each column's largest entry, the scale of the standardised units.
    y = remove_unit_effects(y, W, M, T, observed, coupling);
    yScale = unit_scale(max(abs(y)));
    y = y / yScale;
    design = profiled_design(X, W, M, T, regimeOf, observed, coupling);
    zScale = zeros(1, P);
    for t = 1:T
      zScale = max(zScale, max(abs(profiled_period(design, t)), [], 1));
    end
    zScale = unit_scale(zScale);
    design = scaled_design(design, zScale);
    y = reshape(y, T, M)';   % M x T: y_t is y(:, t)
    H = zeros(P);
    g = zeros(P, 1);
    for t = 1:T
      Zt = profiled_period(design, t);
      WZt = weight_times(W, Zt, weightFactor);
      H = H + Zt' * WZt;
      g = g + WZt' * y(:, t);
    end
  else
    % Without unit effects regime r's normal equations are the sums over its periods of
    % X_t'*W*X_t and X_t'*W*y_t: each regime's rows of X and W*X (N x K in all), never the
    % N x K*R regime design. The rows are taken period-major (period by period, unit fastest),
    % so that a regime's rows are one block: each regime's own rows reordered from X's periods
    % (one copy of them), not a period-major copy of the whole X first; that is made only for
    % W*X when the checks did not hand it on.
    X3 = reshape(X, T, M, K);
    if ~isempty(W) && isempty(WX)
      WX = reshape(weight_times(W, reshape(period_major(X, M, T), M, T * K), weightFactor), M * T, K);
    end
    y = reshape(period_major(y, M, T), M, T);   % y_t is y(:, t)
    yScale = unit_scale(max(abs(y(:))));
    y = y / yScale;
    lasts = [starts(2:end) - 1, T];
    Xr = cell(R, 1);
    WXr = cell(R, 1);
    zScale = zeros(1, P);
    H = zeros(P);
    g = zeros(P, 1);
    for r = 1:R
      block = (r - 1) * K + (1:K);
      rows = (starts(r) - 1) * M + 1:lasts(r) * M;
      Xr{r} = reshape(permute(X3(starts(r):lasts(r), :, :), [2 1 3]), [], K);
      zScale(block) = unit_scale(max(abs(Xr{r}), [], 1));
      Xr{r} = Xr{r} ./ zScale(block);
      if isempty(W)
        WXr{r} = Xr{r};
      else
        WXr{r} = WX(rows, :) ./ zScale(block);
      end
      yr = reshape(y(:, starts(r):lasts(r)), [], 1);
      H(block, block) = Xr{r}' * WXr{r};
      g(block) = WXr{r}' * yr;
    end
    clear X3 WX;
  end
  H = (H + H') / 2;
  if rcond(H) < 1e-12
    warning('panelbrk:rankDeficient', ['The refit is numerically singular (reciprocal condition ', ...
            '%.2g in standardised units): the regressors are nearly collinear%s, so the ', ...
            'coefficients and standard errors are unreliable.'], rcond(H), ...
            singular_regime(H, K, starts, T));
    bread = pinv(H);
    beta = bread * g;
  else
    bread = inv(H);
    beta = H \ g;
  end
  % The scores s_it = (W*Z_t)(i,:)'*e_it summed by unit (M x P), by period (T x P) and into
  % sum s_it*s_it' (P x P), as the clustered covariances need them.
  clustered = ~strcmp(seChoice.type, 'classical');
  sums = struct('byUnit', zeros(M, P), 'byPeriod', zeros(T, P), 'cellProducts', zeros(P));
  % Only the sums the covariance reads (the others stay zero, unread).
  needs = struct('byUnit', any(strcmp(seChoice.type, {'unit', 'twoway'})), ...
                 'byPeriod', any(strcmp(seChoice.type, {'period', 'twoway', 'driscoll-kraay', 'hac'})), ...
                 'cellProducts', strcmp(seChoice.type, 'twoway'));
  if unitEffects
    % The residuals and the scores s_it = (W*Z_t)(i,:)'*e_it period by period.
    e = y;
    for t = 1:T
      Zt = profiled_period(design, t);
      e(:, t) = y(:, t) - Zt * beta;
      if clustered
        scores = weight_times(W, Zt, weightFactor) .* e(:, t);
        if needs.byUnit
          sums.byUnit = sums.byUnit + scores;
        end
        if needs.byPeriod
          sums.byPeriod(t, :) = sum(scores, 1);
        end
        if needs.cellProducts
          sums.cellProducts = sums.cellProducts + scores' * scores;
        end
      end
    end
    clear design;
  else
    % The residuals and the scores regime by regime, s_it = (W*X_t)(i,:)'*e_it in the block
    % of its regime.
    e = zeros(M, T);
    for r = 1:R
      block = (r - 1) * K + (1:K);
      er = reshape(y(:, starts(r):lasts(r)), [], 1) - Xr{r} * beta(block);
      e(:, starts(r):lasts(r)) = reshape(er, M, []);
      Xr{r} = [];
      if clustered
        scores = WXr{r} .* er;
        if needs.byUnit
          sums.byUnit(:, block) = reshape(sum(reshape(scores, M, [], K), 2), M, K);
        end
        if needs.byPeriod
          sums.byPeriod(starts(r):lasts(r), block) = reshape(sum(reshape(scores, M, [], K), 1), ...
                                                             [], K);
        end
        if needs.cellProducts
          sums.cellProducts(block, block) = scores' * scores;
        end
      end
      WXr{r} = [];
    end
  end
  % e is M x T (e_t is e(:, t)); with the spatial-error factor A the SSR is sum_t |A*e_t|^2.
  clear y;
  if isempty(weightFactor)
    ssr = e(:)' * reshape(weight_times(W, e), [], 1);
  else
    factorT = weightFactor';
    factorE = factorT' * e;   % A*E, in the faster form (see weight_times)
    ssr = factorE(:)' * factorE(:);
  end
  clear e;   % no caller reads the residuals: they are not stacked back as y
  V = covariance(seChoice, bread, sums, ssr, P, unitEffects, observed, outsideUnits);
  variances = diag(V);
  se = sqrt(max(variances, 0));
  % Only a two-way meat, a difference, can give a variance below zero: it has no standard error.
  se(variances < -1e-12 * max(abs(variances))) = NaN;
  unitsBack = yScale ./ zScale';
  beta = beta .* unitsBack;
  se = se .* unitsBack;
  V = V .* (unitsBack * unitsBack');
  ssr = ssr * yScale ^ 2;
  refit = struct('coef', reshape(beta, K, R)', 'se', reshape(se, K, R)', 'ssr', ssr);
  refit.covariance = V;
end

% The covariance of the standardised coefficients from the scores' sums (byUnit, byPeriod,
% cellProducts). P regime coefficients; the factors
% and the classical degrees of freedom also count the effects not nested in the units
% (outsideUnits).
function V = covariance(seChoice, bread, sums, ssr, P, unitEffects, observed, outsideUnits)
  N = nnz(observed);
  units = nnz(any(observed, 2));   % the unit clusters
  T = size(observed, 2);
  if strcmp(seChoice.type, 'classical')
    dof = N - P - outsideUnits - unitEffects * units;
    V = ssr / dof * bread;
    if dof <= 0
      V(:) = NaN;
    end
    return;
  end
  byUnit = sums.byUnit;
  byPeriod = sums.byPeriod;
  clusterFactor = @(G) G / (G - 1);
  switch seChoice.type
    case 'unit'
      meat = clusterFactor(units) * (byUnit' * byUnit);
    case 'period'
      meat = clusterFactor(T) * (byPeriod' * byPeriod);
    case 'twoway'
      meat = clusterFactor(units) * (byUnit' * byUnit) + clusterFactor(T) * (byPeriod' * byPeriod) ...
             - clusterFactor(N) * sums.cellProducts;
    case 'driscoll-kraay'
      meat = byPeriod' * byPeriod;
      L = seChoice.lags;
      for j = 1:L
        lagged = byPeriod(j + 1:T, :)' * byPeriod(1:T - j, :);
        meat = meat + (1 - j / (L + 1)) * (lagged + lagged');
      end
      meat = clusterFactor(T) * meat;
    case 'hac'
      meat = clusterFactor(T) * quadratic_spectral_meat(byPeriod);
  end
  counted = P + outsideUnits;
  V = (N - 1) / (N - counted) * (bread * meat * bread);
  V = (V + V') / 2;
  if N <= counted || (units < 2 && any(strcmp(seChoice.type, {'unit', 'twoway'})))
    V(:) = NaN;
  end
end

% The HAC meat of the period scores s_t (T x P): sum_j k(j/b) sum_t s_t*s_{t-j}' over every lag
% j = -(T-1)..T-1, k Andrews' (1991) quadratic spectral kernel and b his AR(1) plug-in
% bandwidth, 1.3221*(alpha(2)*T)^(1/5) with alpha(2) = sum_a 4 rho_a^2 s_a^4/(1-rho_a)^8 /
% sum_a s_a^4/(1-rho_a)^4 over the score columns a (each weighted 1), rho_a and s_a^2 the slope
% and residual variance of the least-squares AR(1) with an intercept; no prewhitening. As R's
% sandwich::kernHAC(kernel = "Quadratic Spectral", bw = bwAndrews, prewhite = FALSE).
function meat = quadratic_spectral_meat(byPeriod)
  T = size(byPeriod, 1);
  numerator = 0;
  denominator = 0;
  for a = 1:size(byPeriod, 2)
    v = byPeriod(:, a);
    lagged = [ones(T - 1, 1), v(1:T - 1)];
    c = lagged \ v(2:T);
    s2 = sum((v(2:T) - lagged * c) .^ 2) / (T - 1);
    rho = c(2);
    numerator = numerator + 4 * rho ^ 2 * s2 ^ 2 / (1 - rho) ^ 8;
    denominator = denominator + s2 ^ 2 / (1 - rho) ^ 4;
  end
  bandwidth = 1.3221 * (numerator / denominator * T) ^ (1 / 5);
  meat = byPeriod' * byPeriod;
  if ~isfinite(bandwidth) || bandwidth <= 0
    return;   % no serial correlation to weigh (or none measurable): the lag-0 term alone
  end
  for j = 1:T - 1
    z = 6 * pi / 5 * j / bandwidth;
    weight = 3 / z ^ 2 * (sin(z) / z - cos(z));
    products = byPeriod(j + 1:T, :)' * byPeriod(1:T - j, :);
    meat = meat + weight * (products + products');
  end
end

% Where the near-collinearity lies: the first regime whose own block of the normal equations is
% singular, when there is one.
function where = singular_regime(H, K, starts, T)
  where = '';
  lasts = [starts(2:end) - 1, T];
  for r = 1:numel(starts)
    block = (r - 1) * K + (1:K);
    if rcond(H(block, block)) < 1e-12
      where = sprintf(' within regime %d (periods %d to %d)', r, starts(r), lasts(r));
      return;
    end
  end
end

% The columns of A (stacked unit by unit) less their weighted least-squares unit effects, the
% exact profile of the effects: with W = [] or diagonal each unit's mean over its observed
% periods; with another W on an unbalanced panel the solution of the effects' normal
% equations (unit_effect_weights), which are no longer the means; with coupling (two-way
% effects on an unbalanced panel, see concentrate_time_effects) those beside the time effects.
function A = remove_unit_effects(A, W, M, T, observed, coupling)
  if ~isempty(coupling)
    A = demean_units(A, M, T, observed, coupling);
    return;
  end
  if isempty(W) || nnz(W) == nnz(diag(W)) || all(observed(:))
    A = demean_units(A, M, T, observed);
    return;
  end
  C = size(A, 2);
  mask = reshape(observed', T * M, 1);
  WA = apply_weights(W, A, M, T) .* mask;
  c = reshape(sum(reshape(WA, T, M, C), 1), M, C);
  effects = solve_unit_effects(unit_effect_weights(W, observed), c);
  A = A - kron(effects, ones(T, 1)) .* mask;
end

% A scale of 0 (a column that is zero throughout) leaves the column as it is.
function s = unit_scale(s)
  s(~(s > 0)) = 1;
end

% With unit effects, what the profiled regime design of each period needs (profiled_period):
% the regressors, each period's regime, and G (M x K*R), the least-squares unit effects of the
% regime design's columns (remove_unit_effects, from per-unit sums over each regime's periods):
% the unit means over the observed periods when W is [] or diagonal or the panel balanced, else
% the solution of the effects' normal equations (with coupling, those beside the time effects).
function design = profiled_design(X, W, M, T, regimeOf, observed, coupling)
  K = size(X, 2);
  R = max(regimeOf);
  sums = zeros(M, K * R);
  solved = ~isempty(coupling) || ~(isempty(W) || nnz(W) == nnz(diag(W)) || all(observed(:)));
  if solved
    % sum_t D_t*W*A_t over each regime's periods: W within each period, unobserved units dropped.
    weightsOf = W;
    if ~isempty(coupling)
      weightsOf = coupling.W;
    end
    A = apply_weights(weightsOf, X, M, T) .* reshape(observed', T * M, 1);
  else
    A = X;
  end
  A3 = reshape(A, T, M, K);
  for r = 1:R
    sums(:, (r - 1) * K + (1:K)) = reshape(sum(A3(regimeOf == r, :, :), 1), M, K);
  end
  clear A A3;
  if ~solved
    effects = sums ./ max(sum(observed, 2), 1);
  elseif ~isempty(coupling)
    effects = solve_unit_effects(coupling.effectWeights, sums);
  else
    effects = solve_unit_effects(unit_effect_weights(W, observed), sums);
  end
  design = struct('X', permute(reshape(X, T, M, K), [2 3 1]), 'K', K, 'regimeOf', regimeOf, ...
                  'observed', double(observed), 'balanced', all(observed(:)), ...
                  'effects', effects, 'coupling', coupling);
end

% The design in the units of zScale (1 x K*R): its regressors, each period's in its regime's
% scale, and its unit effects divided once.
function design = scaled_design(design, zScale)
  K = design.K;
  for t = 1:numel(design.regimeOf)
    block = (design.regimeOf(t) - 1) * K + (1:K);
    design.X(:, :, t) = design.X(:, :, t) ./ zScale(block);
  end
  design.effects = design.effects ./ zScale;
end

% Period t's rows (M x K*R) of the profiled regime design: the regime's regressors less the
% unit effects of every column on the observed units, and with coupling the period's weighted
% mean taken out as demean_periods does (twice).
function Zt = profiled_period(design, t)
  K = design.K;
  Zt = -design.effects;
  block = (design.regimeOf(t) - 1) * K + (1:K);
  Zt(:, block) = Zt(:, block) + design.X(:, :, t);
  if ~design.balanced
    Zt = Zt .* design.observed(:, t);
  end
  if ~isempty(design.coupling)
    weights = design.coupling.timeWeights(:, t);
    for pass = 1:2
      Zt = (Zt - weights' * Zt) .* design.observed(:, t);
    end
  end
end

% The rows of A (stacked unit by unit) period by period, unit fastest.
function A = period_major(A, M, T)
  C = size(A, 2);
  A = reshape(permute(reshape(A, T, M, C), [2 1 3]), M * T, C);
end

% W applied to every period's M rows of A (stacked unit by unit).
function WA = apply_weights(W, A, M, T)
  if isempty(W)
    WA = A;
    return;
  end
  C = size(A, 2);
  byUnit = reshape(permute(reshape(A, T, M, C), [2 1 3]), M, T * C);
  WA = reshape(permute(reshape(weight_times(W, byUnit), M, T, C), [2 1 3]), T * M, C);
end
