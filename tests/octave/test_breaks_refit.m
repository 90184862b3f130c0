function test_breaks_refit()
  % The regime coefficients, weighted SSR and clustered standard errors equal an independent
  % weighted least-squares computation on the explicit design: one block of regressors per
  % regime, a dummy per unit with unit effects, and the weighting kron(W, eye(T)) of the stacked
  % rows. A non-symmetric W gives a warning and the fit of (W + W')/2.
  steps = [0.8, -0.8; -0.8, 0.8];
  cases = {
    % label                     M   T   options of breaks_panel                       unit effects
    'diagonal W',               20, 16, {'Weights', 'diagonal', 'Seed', 3},            false
    'diagonal W, unit effects', 20, 16, {'Weights', 'diagonal', 'Seed', 4, 'UnitEffects', true}, true
    'dense W',                  15, 14, {'Weights', 'dense', 'Seed', 5},               false
  };
  for c = 1:size(cases, 1)
    [label, M, T, panelOptions, unitEffects] = cases{c, :};
    [y, X, W] = breaks_panel(M, T, [5, 11], steps, panelOptions{:});
    fit = panelbrk_breaks(y, X, T, 'W', W, 'UnitEffects', unitEffects);
    assert(numel(fit.breaks) == 2, '%s: expected two breaks, got %s', label, mat2str(fit.breaks));
    [coef, se, ssr] = weighted_least_squares(y, X, W, M, T, fit.breaks, unitEffects);
    assert(max_abs(vertcat(fit.regimes.coef) - coef) < 1e-9, '%s: coefficients', label);
    assert(abs(fit.ssr - ssr) <= 1e-10 * ssr, '%s: weighted SSR %.15g, expected %.15g', label, fit.ssr, ssr);
    if isdiag(W)
      % With a diagonal W each unit's score is its own; with a dense W the split of the cross
      % terms between units is a convention, so only the diagonal cases are compared.
      assert(max_abs(vertcat(fit.regimes.se) - se) < 1e-9, '%s: standard errors', label);
    end
  end

  [y, X, W] = breaks_panel(15, 14, [5, 11], steps, 'Weights', 'dense', 'Seed', 5);
  skew = triu(ones(15), 1) * 0.01;
  lastwarn('');
  tilted = panelbrk_breaks(y, X, 14, 'W', W + skew - skew');
  [~, id] = lastwarn();
  assert(strcmp(id, 'panelbrk:notSymmetric'), 'no warning for a non-symmetric W');
  symmetric = panelbrk_breaks(y, X, 14, 'W', W);
  assert(isequal(tilted.breaks, symmetric.breaks) && ...
         max_abs(vertcat(tilted.regimes.coef) - vertcat(symmetric.regimes.coef)) < 1e-12, ...
         'a non-symmetric W must act as its symmetric part');

  % 'Dates' as the user has them: period labels (numbers or text) give the fit at those
  % indices; [] the fit without a break, as 'NumBreaks', 0.
  years = 2000 + (1:14)';
  byIndex = panelbrk_breaks(y, X, 14, 'W', W, 'PeriodLabels', years, 'Dates', [5, 11]);
  quarters = arrayfun(@(q) sprintf('%dQ%d', 2000 + floor((q - 1) / 4), mod(q - 1, 4) + 1), (1:14)', ...
                      'UniformOutput', false);
  for given = {{years, [2005, 2011]}, {years, {'2005', '2011'}}, {quarters, {'2001Q1', '2002Q3'}}}
    [labels, dates] = given{1}{:};
    byLabel = panelbrk_breaks(y, X, 14, 'W', W, 'PeriodLabels', labels, 'Dates', dates);
    assert(isequal(byLabel.breaks, [5, 11]) && isequal(byLabel.regimes(2).coef, byIndex.regimes(2).coef), ...
           'Dates %s: not the fit at periods 5 and 11', mat2str(byLabel.breaks));
  end
  none = panelbrk_breaks(y, X, 14, 'W', W, 'Dates', []);
  assert(isempty(none.breaks) && isequal(none.regimes.coef, ...
         panelbrk_breaks(y, X, 14, 'W', W, 'NumBreaks', 0).regimes.coef), '''Dates'', [] is no break');

  % The refit, which sums the normal equations and the scores regime by regime, equals the
  % straightforward refit on the explicit N x K(m+1) regime design (reference_refit) for every
  % covariance, with W = [], a dense W, a sparse W, unit effects and missing pairs.
  M = 15;
  T = 14;
  [y, X, W] = breaks_panel(M, T, [5, 11], steps, 'Weights', 'dense', 'Seed', 7);
  [yEffects, XEffects] = breaks_panel(M, T, [5, 11], steps, 'UnitEffects', true, 'Seed', 8);
  band = sparse(toeplitz([2, -0.6, zeros(1, M - 2)]));
  cases = {
    % label                        W       unit effects  missing rows
    'W = []',                      [],     false,        []
    'dense W',                     W,      false,        []
    'sparse W',                    band,   false,        []
    'unit effects',                [],     true,         []
    'dense W, missing pairs',      W,      false,        [2, 3, 40, 117, 118, 200]
    'sparse W, missing pairs',     band,   false,        [1, 15, 16, 99, 150]
    'unit effects, missing pairs', [],     true,         [4, 5, 60, 61, 62, 203]
    'unit effects, dense W',       W,      true,         []
    'unit effects, sparse W, missing pairs', band, true, [4, 5, 60, 61, 62, 203]
    'unit effects, dense W, missing pairs',  W,    true, [1, 15, 16, 99, 150]
  };
  units = kron((1:M)', ones(T, 1));
  periods = repmat((1:T)', M, 1);
  for c = 1:size(cases, 1)
    [label, Wc, unitEffects, missing] = cases{c, :};
    keep = setdiff(1:M * T, missing);
    observed = true(T, M);
    observed(missing) = false;
    yc = y;
    Xc = X;
    if unitEffects
      yc = yEffects;
      Xc = XEffects;
    end
    y0 = yc;
    X0 = Xc;
    y0(missing) = 0;
    X0(missing, :) = 0;
    for seType = {'unit', 'period', 'twoway', 'driscoll-kraay', 'classical'}
      fit = panelbrk_breaks(yc(keep), Xc(keep, :), 'Units', units(keep), 'Periods', periods(keep), ...
                            'W', Wc, 'UnitEffects', unitEffects, 'Dates', [5, 11], 'SE', seType{1});
      ref = reference_refit(y0, X0, Wc, M, T, [1, 5, 11], unitEffects, seType{1}, fit.seLags, ...
                            observed');
      what = sprintf('%s, SE %s', label, seType{1});
      assert(relative(vertcat(fit.regimes.coef), ref.coef) < 1e-10, '%s: coefficients', what);
      assert(relative(fit.ssr, ref.ssr) < 1e-10, '%s: SSR', what);
      assert(relative(fit.covariance, ref.covariance) < 1e-10, '%s: covariance', what);
      assert(isequal(isnan(vertcat(fit.regimes.se)), isnan(ref.se)) && ...
             relative(vertcat(fit.regimes.se), ref.se) < 1e-10, '%s: standard errors', what);
    end
  end
end

% The refit computed plainly: the regime design Z (N x K(m+1)), with unit effects profiled out
% of y and Z by weighted least squares on the unit dummies of the observed rows, H = Z'*W*Z,
% and the scores s_it = (W*Z_t)(i,:)'*e_it summed by unit, by period or not at all into the
% meat; the rows of missing pairs hold zeros.
function refit = reference_refit(y, X, W, M, T, starts, unitEffects, seType, lags, observed)
  K = size(X, 2);
  R = numel(starts);
  P = K * R;
  N = nnz(observed);
  units = nnz(any(observed, 2));
  regimeOf = cumsum(accumarray(starts(:), 1, [T, 1]));
  rowRegime = repmat(regimeOf, M, 1);
  Z = zeros(M * T, P);
  for r = 1:R
    in = rowRegime == r;
    Z(in, (r - 1) * K + (1:K)) = X(in, :);
  end
  % W within each period: rows are stacked unit by unit, so the weight of the stacked rows is
  % kron(W, eye(T)).
  Omega = speye(M * T);
  if ~isempty(W)
    Omega = kron(sparse(W), speye(T));
  end
  if unitEffects
    mask = reshape(observed', T * M, 1);
    dummies = kron(eye(M), ones(T, 1)) .* mask;
    A = [y, Z];
    A = A - dummies * ((dummies' * Omega * dummies) \ (dummies' * Omega * A));
    y = A(:, 1);
    Z = A(:, 2:end);
  end
  WZ = Omega * Z;
  H = Z' * WZ;
  H = (H + H') / 2;
  bread = inv(H);
  beta = H \ (WZ' * y);
  e = y - Z * beta;
  ssr = e' * (Omega * e);
  scores = WZ .* e;
  byCell = reshape(scores, T, M, P);
  byUnit = reshape(sum(byCell, 1), M, P);
  byPeriod = reshape(sum(byCell, 2), T, P);
  factor = @(G) G / (G - 1);
  switch seType
    case 'unit'
      meat = factor(units) * (byUnit' * byUnit);
    case 'period'
      meat = factor(T) * (byPeriod' * byPeriod);
    case 'twoway'
      meat = factor(units) * (byUnit' * byUnit) + factor(T) * (byPeriod' * byPeriod) ...
             - factor(N) * (scores' * scores);
    case 'driscoll-kraay'
      meat = byPeriod' * byPeriod;
      for j = 1:lags
        lagged = byPeriod(j + 1:T, :)' * byPeriod(1:T - j, :);
        meat = meat + (1 - j / (lags + 1)) * (lagged + lagged');
      end
      meat = factor(T) * meat;
  end
  if strcmp(seType, 'classical')
    V = ssr / (N - P - unitEffects * units) * bread;
  else
    V = (N - 1) / (N - P) * (bread * meat * bread);
    V = (V + V') / 2;
  end
  variances = diag(V);
  se = sqrt(max(variances, 0));
  se(variances < -1e-12 * max(abs(variances))) = NaN;
  refit = struct('coef', reshape(beta, K, R)', 'se', reshape(se, K, R)', 'ssr', ssr, ...
                 'covariance', V);
end

function d = relative(A, B)
  d = max(abs(A(:) - B(:))) / max(max(abs(B(:))), realmin);
end

function [coef, se, ssr] = weighted_least_squares(y, X, W, M, T, breaks, unitEffects)
  K = size(X, 2);
  R = numel(breaks) + 1;
  N = M * T;
  Z = zeros(N, K * R);
  for n = 1:N
    t = mod(n - 1, T) + 1;
    r = 1 + sum(t >= breaks);
    Z(n, (r - 1) * K + (1:K)) = X(n, :);
  end
  design = Z;
  if unitEffects
    design = [Z, kron(eye(M), ones(T, 1))];
  end
  Omega = kron(W, eye(T));
  H = design' * Omega * design;
  b = H \ (design' * Omega * y);
  e = y - design * b;
  ssr = e' * Omega * e;
  P = K * R;
  meat = zeros(size(H));
  for i = 1:M
    rows = (i - 1) * T + (1:T);
    score = design(rows, :)' * (Omega(rows, rows) * e(rows));
    meat = meat + score * score';
  end
  V = M / (M - 1) * (N - 1) / (N - P) * (H \ meat / H);
  coef = reshape(b(1:P), K, R)';
  se = reshape(sqrt(diag(V(1:P, 1:P))), K, R)';
end

function m = max_abs(A)
  m = max(abs(A(:)));
end
