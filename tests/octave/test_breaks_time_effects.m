function test_breaks_time_effects()
  % 'TimeEffects', alone and with 'UnitEffects', balanced and unbalanced: the refits equal
  % weighted least squares with explicit period (and unit) dummies, R's lm with period dummies
  % (a cited fixture), the search's optimum equals an exhaustive search over the dates with the
  % dummies, and the fit ignores any shock common to the units of a period.
  r_fixture();
  dummy_least_squares();
  exhaustive_dates();
  common_shocks_ignored();
end

% A 5 x 6 panel (unit, period, y, x, z) and the values R 4.x gives for it with the regressors
% split at period 4:
%   d$r2 <- as.numeric(d$period >= 4); d$x1 <- d$x*(1-d$r2); ... d$z2 <- d$z*d$r2
%   f <- lm(y ~ 0 + x1 + z1 + x2 + z2 + factor(period), data = d)
%   coef(f)[1:4]; sqrt(diag(sandwich::vcovCL(f, cluster = ~unit, type = 'HC1')))[1:4]
%   f2 <- lm(y ~ 0 + x1 + z1 + x2 + z2 + factor(period) + factor(unit), data = d)   (two-way)
% plm(..., model = 'within', effect = 'twoways') gives the same coefficients; the classical
% standard errors are sqrt(diag(vcov(f)))[1:4], whose degrees of freedom count every dummy.
function r_fixture()
  y = [-1.146 -0.494 -0.022 -0.588 0.837 1.377 -1.358 0.017 1.258 1.357 2.294 -0.495 -0.839 ...
       -0.964 0.744 -0.125 5.707 4.486 1.900 1.648 4.087 5.171 5.842 -1.277 -3.771 -2.074 ...
       2.032 1.591 3.073 0.069]';
  x = [-1.007 -0.288 -1.103 -1.620 -0.741 0.344 0.207 0.438 -0.740 -0.584 -0.658 -0.217 ...
       -1.033 -1.315 -1.133 -1.389 1.147 2.026 1.387 0.732 -0.083 0.736 0.876 -1.296 -1.059 ...
       0.007 0.415 0.157 0.333 -0.026]';
  z = [0.477 -0.186 -0.484 -0.042 -0.399 0.883 -1.028 0.105 0.528 0.138 0.627 0.193 1.065 ...
       0.869 1.010 -0.190 0.844 0.699 -0.178 -0.537 0.691 0.268 -0.822 0.178 -2.040 -1.173 ...
       0.441 -0.390 -0.146 1.814]';
  common = {6, 'Dates', 4, 'MinRegimeLength', 1, 'Weights', ones(5, 1)};
  timeOnly = panelbrk_breaks(y, [x, z], common{:}, 'TimeEffects', true);
  expect(timeOnly, [1.549023898377873909, 1.058097618194021816, 2.035627687468295477, ...
                    0.096379928010598567], ...
         [0.351933407109312368, 0.071589056461174111, 0.159436296417562767, ...
          0.430914740616714420], 12.995576123986893, 'time effects');
  % With unit effects too the factor counts the T-1 = 5 time effects beyond the unit effects'
  % level but not the unit effects (nested in the clusters): M/(M-1)*(N-1)/(N-4-5); lm's
  % vcovCL divides by N-14 (4 coefficients, 6 period and 4 unit dummies).
  twoWay = panelbrk_breaks(y, [x, z], common{:}, 'TimeEffects', true, 'UnitEffects', true);
  expect(twoWay, [1.05127245317109486, 0.77546748172975788, 1.96964584829438261, ...
                  0.61614391696759152], ...
         [0.084017054629505650, 0.088274683952870733, 0.054773699967939203, ...
          0.164728237450887161] * sqrt((30 - 14) / (30 - 9)), 1.7288357272583108, 'two-way');
  classical = {
    % unit effects  R's classical standard errors
    false,          [0.27220596632722061, 0.26461148566380582, 0.22796764022789351, 0.40687603022956831]
    true,           [0.135630325852315020, 0.126439639612403620, 0.099529856700002639, 0.174824949622454345]
  };
  for c = 1:size(classical, 1)
    fit = panelbrk_breaks(y, [x, z], common{:}, 'TimeEffects', true, 'UnitEffects', classical{c, 1}, ...
                          'SE', 'classical');
    se = reshape(vertcat(fit.regimes.se)', 1, []);
    assert(max(abs(se - classical{c, 2}) ./ classical{c, 2}) < 1e-8, 'classical SEs, unit effects %d', ...
           classical{c, 1});
  end
  assert(twoWay.timeEffects && twoWay.unitEffects && timeOnly.timeEffects && ~timeOnly.unitEffects, ...
         'fit.timeEffects and fit.unitEffects');
end

function expect(fit, coef, se, ssr, label)
  relative = @(a, b) max(abs(a(:) - b(:)) ./ abs(b(:)));
  assert(relative(reshape(vertcat(fit.regimes.coef)', 1, []), coef) < 1e-8, '%s: coefficients', label);
  assert(relative(reshape(vertcat(fit.regimes.se)', 1, []), se) < 1e-8, '%s: standard errors', label);
  assert(relative(fit.ssr, ssr) < 1e-8, '%s: SSR %.17g, R %.17g', label, fit.ssr, ssr);
end

% Panels whose responses carry a shock per period; the breaks the fit finds, refitted by
% weighted least squares on the explicit design with the dummies.
% On an unbalanced panel a fifth of the (unit, period) pairs are missing; there the two effects
% are coupled and solved for exactly.
function dummy_least_squares()
  cases = {
    % label                                  M   T   W           unit effects  unbalanced
    'time effects, identity W',              12, 14, 'identity', false,        false
    'time effects, dense W',                 12, 14, 'dense',    false,        false
    'two-way, diagonal W',                   12, 14, 'diagonal', true,         false
    'two-way, dense W',                      12, 14, 'dense',    true,         false
    'unbalanced, time effects, dense W',     12, 14, 'dense',    false,        true
    'unbalanced, two-way, identity W',       12, 14, 'identity', true,         true
    'unbalanced, two-way, diagonal W',       12, 14, 'diagonal', true,         true
    'unbalanced, two-way, dense W',          12, 14, 'dense',    true,         true
  };
  for c = 1:size(cases, 1)
    [label, M, T, weights, unitEffects, unbalanced] = cases{c, :};
    [y, X, W] = shocked_panel(M, T, weights, unitEffects, c);
    [keep, panelArguments] = observed_rows(M, T, unbalanced, c);
    fit = panelbrk_breaks(y(keep), X(keep, :), panelArguments{:}, 'W', W, 'TimeEffects', true, ...
                          'UnitEffects', unitEffects);
    assert(isequal(fit.breaks, [5, 10]), '%s: breaks %s, expected [5 10]', label, mat2str(fit.breaks));
    [coef, se, ssr] = dummy_fit(y, X, W, M, T, fit.breaks, unitEffects, keep);
    assert(max_abs(vertcat(fit.regimes.coef) - coef) < 1e-9, '%s: coefficients', label);
    assert(abs(fit.ssr - ssr) <= 1e-10 * ssr, '%s: SSR %.15g, expected %.15g', label, fit.ssr, ssr);
    if ~strcmp(weights, 'dense')
      assert(max_abs(vertcat(fit.regimes.se) - se) < 1e-9, '%s: standard errors', label);
    end
    % The criterion counts the effects: T, or M + T - 1 with unit effects.
    N = nnz(keep);
    p = 2 * 3 + 2 + T + unitEffects * (M - 1);
    assert(abs(fit.criterion - (N * log(ssr / N) + p * log(N))) < 1e-8, '%s: BIC', label);
  end
end

% With time effects alone the segment engine's optimum is exact, and with both effects on an
% unbalanced panel the unit-effects search's (the coupled profile): the best date of one break
% against an exhaustive search, each partition refitted with explicit dummies.
function exhaustive_dates()
  M = 8;
  T = 12;
  cases = {
    % label                         W           unit effects  unbalanced
    'time effects, dense W',        'dense',    false,        false
    'unbalanced, two-way',          'diagonal', true,         true
  };
  for c = 1:size(cases, 1)
    [label, weights, unitEffects, unbalanced] = cases{c, :};
    [y, X, W] = shocked_panel(M, T, weights, unitEffects, 9);
    [keep, panelArguments] = observed_rows(M, T, unbalanced, 9);
    fit = panelbrk_breaks(y(keep), X(keep, :), panelArguments{:}, 'W', W, 'TimeEffects', true, ...
                          'UnitEffects', unitEffects, 'NumBreaks', 1);
    best = Inf;
    for date = 3:T - 1
      [~, ~, ssr] = dummy_fit(y, X, W, M, T, date, unitEffects, keep);
      if ssr < best
        best = ssr;
        bestDate = date;
      end
    end
    assert(fit.exact, '%s: fit.exact', label);
    assert(isequal(fit.breaks, bestDate), '%s: date %d, exhaustive search %d', label, fit.breaks, bestDate);
    assert(abs(fit.byNumBreaks.ssr(2) - best) <= 1e-10 * best, ...
           '%s: optimum SSR %.15g, exhaustive %.15g', label, fit.byNumBreaks.ssr(2), best);
  end
end

% The rows kept (all, or with unbalanced about four in five, every unit in at least half of
% the periods and every period with units) and the panel arguments that describe them.
function [keep, panelArguments] = observed_rows(M, T, unbalanced, seed)
  keep = true(M * T, 1);
  panelArguments = {T};
  if ~unbalanced
    return;
  end
  if exist('OCTAVE_VERSION', 'builtin')
    rand('state', seed);
  else
    rng(seed);
  end
  keep = rand(M * T, 1) > 0.2;
  units = kron((1:M)', ones(T, 1));
  periods = repmat((1:T)', M, 1);
  panelArguments = {'Units', units(keep), 'Periods', periods(keep)};
end

% Any shock common to the units of a period changes nothing (up to rounding), the weights of
% 'W', 'fgls' included: their per-period fits have the period's effect.
function common_shocks_ignored()
  M = 10;
  T = 12;
  for unitEffects = [false, true]
    for fgls = [false, true]
      [y, X, W] = shocked_panel(M, T, 'dense', unitEffects, 21);
      if fgls
        W = 'fgls';
      end
      shocks = 1e3 * (1:T)' .^ 2;
      plain = panelbrk_breaks(y, X, T, 'W', W, 'TimeEffects', true, 'UnitEffects', unitEffects);
      shifted = panelbrk_breaks(y + repmat(shocks, M, 1), X, T, 'W', W, 'TimeEffects', true, ...
                                'UnitEffects', unitEffects);
      label = sprintf('unit effects %d, fgls %d', unitEffects, fgls);
      assert(isequal(plain.breaks, shifted.breaks), '%s: shocks moved the breaks', label);
      assert(max_abs(vertcat(plain.regimes.coef) - vertcat(shifted.regimes.coef)) < 1e-8, ...
             '%s: shocks changed the coefficients', label);
      assert(abs(plain.ssr - shifted.ssr) < 1e-8 * plain.ssr, '%s: shocks changed the SSR', label);
      if fgls
        assert(max_abs(plain.fglsWeights - shifted.fglsWeights) < 1e-8 * max_abs(plain.fglsWeights), ...
               '%s: shocks changed the fgls weights', label);
      end
    end
  end
end

% Two regressors (no intercept) with shocks of size 3 per period; the second one's coefficient
% breaks at periods 5 and 10 (and with unit effects the first's too, beside a unit level
% correlated with the first regressor).
function [y, X, W] = shocked_panel(M, T, weights, unitEffects, seed)
  [y, X, W] = breaks_panel(M, T, [5, 10], [0.9, -0.9; -0.9, 0.9], 'Weights', weights, ...
                           'UnitEffects', unitEffects, 'Seed', seed);
  if ~unitEffects
    % The intercept's breaks become part of the shocks; the new first regressor has slope 1.
    X(:, 1) = randn(M * T, 1);
    y = y + X(:, 1);
  end
  shocks = 3 * randn(T, 1);
  y = y + repmat(shocks, M, 1);
end

% Weighted least squares on the explicit design's rows kept: the regime regressors, a dummy per
% period and, with unit effects, a dummy per unit but the first; standard errors clustered by unit with the
% factor M/(M-1)*(N-1)/(N-P), P counting the regime coefficients and the period dummies beyond
% the unit effects' level.
function [coef, se, ssr] = dummy_fit(y, X, W, M, T, breaks, unitEffects, keep)
  K = size(X, 2);
  R = numel(breaks) + 1;
  N = nnz(keep);
  period = repmat((1:T)', M, 1);
  regime = 1 + sum(period >= breaks, 2);
  Z = zeros(N, K * R);
  for r = 1:R
    Z(regime == r, (r - 1) * K + (1:K)) = X(regime == r, :);
  end
  design = [Z, double(period == 1:T)];
  if unitEffects
    unitDummies = kron(eye(M), ones(T, 1));
    design = [design, unitDummies(:, 2:end)];
  end
  if isempty(W)
    W = eye(M);
  end
  Omega = kron(W, eye(T));
  Omega = Omega(keep, keep);
  y = y(keep);
  design = design(keep, :);
  unitOfRow = kron((1:M)', ones(T, 1));
  unitOfRow = unitOfRow(keep);
  H = design' * Omega * design;
  b = H \ (design' * Omega * y);
  e = y - design * b;
  ssr = e' * Omega * e;
  P = K * R + T - unitEffects;
  meat = zeros(size(H));
  for i = 1:M
    rows = find(unitOfRow == i);
    score = design(rows, :)' * (Omega(rows, rows) * e(rows));
    meat = meat + score * score';
  end
  V = M / (M - 1) * (N - 1) / (N - P) * (H \ meat / H);
  coef = reshape(b(1:K * R), K, R)';
  se = reshape(sqrt(diag(V(1:K * R, 1:K * R))), K, R)';
end

function m = max_abs(A)
  m = max(abs(A(:)));
end
