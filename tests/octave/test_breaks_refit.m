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
