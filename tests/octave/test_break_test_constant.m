function test_break_test_constant()
  % The tests with 'Constant' (a partial structural change) equal an independent computation:
  % restricted least squares on the explicit design (restricted_fit's: one coefficient across
  % the regimes for the constant columns, one per regime for the others), the sandwich
  % clustered by unit written out (factor M/(M-1)*(N-1)/(N-P), P = Kc + Kb*(m+1)) and the Wald
  % statistic of equal breaking coefficients; the F statistic from the restricted SSRs; the
  % sup dates those of an exhaustive search of the restricted SSR (and panelbrk_breaks' with
  % the same 'Constant' and 'NumBreaks'); the sequential statistic the best split of each
  % regime in the restricted model; every bootstrap draw the statistic of one of the 2^M sign
  % patterns of the pooled fit's residuals. The date intervals of a fit with 'Constant' invert
  % the restricted model's likelihood ratio.
  M = 6;
  T = 12;
  randn('state', 5);
  z = randn(M * T, 2);
  period = repmat((1:T)', M, 1);
  X = [ones(M * T, 1), z];
  y = 1 + 0.8 * z(:, 1) + (1 + 0.6 * (period >= 7)) .* z(:, 2) + 0.5 * randn(M * T, 1);
  A = randn(M);
  Wdense = A * A' + M * eye(M);
  constant = logical([1, 1, 0]);
  cases = {
    % W        dates
    [],        7
    Wdense,    5
    [],        [4, 8]
  };
  for c = 1:size(cases, 1)
    [W, dates] = cases{c, :};
    [res, draws] = panelbrk_test(y, X, T, 'Statistic', 'wald', 'W', W, 'Constant', [1, 2], 'Test', 'known', 'Dates', dates, ...
                        'Replications', 40);
    expected = reference_wald(y, X, W, M, T, dates, constant, -1);
    assert(abs(res.statistic - expected) <= 1e-9 * expected, 'case %d: %.15g against %.15g', ...
           c, res.statistic, expected);
    % The draws: the pooled fit plus its residuals, each unit's times one sign.
    Wfull = kron(eye(M), eye(T));
    if ~isempty(W)
      Wfull = kron(W, eye(T));
    end
    b0 = (X' * Wfull * X) \ (X' * Wfull * y);
    values = zeros(2 ^ M, 1);
    for p = 0:2 ^ M - 1
      signs = kron(2 * bitget(p, 1:M)' - 1, ones(T, 1));
      values(p + 1) = reference_wald(X * b0 + signs .* (y - X * b0), X, W, M, T, dates, constant, -1);
    end
    for b = 1:numel(draws)
      assert(min(abs(values - draws(b))) <= 1e-8 * abs(draws(b)), ...
             'case %d: draw %d is no sign pattern''s', c, b);
    end

    res = panelbrk_test(y, X, T, 'W', W, 'Constant', {'x1', 'x2'}, 'Test', 'known', ...
                        'Dates', dates, 'Statistic', 'f', 'Replications', 9);
    [~, ssr] = restricted_fit(y, X, W, M, T, [1, dates], constant);
    [~, ssr0] = restricted_fit(y, X, W, M, T, 1, constant);
    % The alternative's variance: two constant coefficients and one breaking per regime.
    expected = (ssr0 - ssr) / numel(dates) / (ssr / (M * T - 2 - (numel(dates) + 1)));
    assert(abs(res.statistic - expected) <= 1e-9 * expected, 'case %d F', c);
  end

  % 'SE' 'period', 'classical' and 'twoway': the restricted model's covariance by period,
  % s^2 inv(H), and by unit and period.
  for se = {'period', 'classical', 'twoway'}
    for W = {[], Wdense}
      res = panelbrk_test(y, X, T, 'Statistic', 'wald', 'W', W{1}, 'Constant', [1, 2], 'Test', 'known', ...
                          'Dates', [4, 8], 'SE', se{1}, 'Replications', 9);
      expected = reference_wald(y, X, W{1}, M, T, [4, 8], constant, -1, se{1});
      assert(abs(res.statistic - expected) <= 1e-9 * expected, '%s: %.15g against %.15g', ...
             se{1}, res.statistic, expected);
    end
  end

  % Three units: the asymptotic test, clusters of one observation, chi-squared with m*Kb
  % degrees of freedom.
  few = 1:3 * T;
  res = panelbrk_test(y(few), X(few, :), T, 'Constant', [1, 2], 'Test', 'known', 'Dates', 7);
  expected = reference_wald(y(few), X(few, :), [], 3, T, 7, constant, -1, false);
  assert(abs(res.statistic - expected) <= 1e-9 * expected, 'three units');
  assert(abs(res.pValue - (1 - gammainc(expected / 2, 1 / 2))) <= 1e-12, 'three units: p-value');

  % The sup test: the dates of the least restricted SSR, as an exhaustive search finds them
  % and as panelbrk_breaks dates them with the same 'Constant'.
  h = 2;
  for m = 1:2
    res = panelbrk_test(y, X, T, 'Statistic', 'wald', 'Constant', [1, 2], 'Breaks', m, 'Replications', 19);
    best = exhaustive(y, X, [], M, T, constant, m, h);
    assert(isequal(res.dates, best), 'sup, %d breaks: dates %s, exhaustive %s', m, ...
           mat2str(res.dates), mat2str(best));
    expected = reference_wald(y, X, [], M, T, best, constant, -1);
    assert(abs(res.statistic - expected) <= 1e-9 * expected, 'sup, %d breaks', m);
    fit = panelbrk_breaks(y, X, T, 'Constant', [1, 2], 'NumBreaks', m);
    assert(isequal(fit.breaks, best), 'panelbrk_breaks dates %s', mat2str(fit.breaks));
  end

  % The sequential test of 1 against 2 breaks: the null's break held, each regime's best split
  % in the restricted model, the Wald statistic of that split's two parts; the largest.
  null = exhaustive(y, X, [], M, T, constant, 1, h);
  out = panelbrk_breaktest(y, X, [], T, struct('task', 'sequential', 'breaks', 1, ...
                           'constant', constant, 'minRegimeLength', h, 'replications', 0));
  assert(isequal(out.nullDates, null), 'sequential null %s', mat2str(out.nullDates));
  expected = -Inf;
  edges = [1, null, T + 1];
  for j = 1:2
    bestSsr = Inf;
    for s = edges(j) + h:edges(j + 1) - h
      [~, ssr] = restricted_fit(y, X, [], M, T, [1, sort([null, s])], constant);
      if ssr < bestSsr
        bestSsr = ssr;
        split = s;
      end
    end
    candidate = sort([null, split]);
    value = reference_wald(y, X, [], M, T, candidate, constant, find(candidate == split) - 1);
    if value > expected
      expected = value;
      dates = candidate;
    end
  end
  assert(isequal(out.dates, dates) && abs(out.statistic - expected) <= 1e-9 * expected, ...
         'sequential: %s %.15g against %s %.15g', mat2str(out.dates), out.statistic, ...
         mat2str(dates), expected);

  % The date intervals of a fit with 'Constant': the restricted SSR profile of each date (the
  % other held), phi the unit-clustered scores' noise in the breaking shift's direction over
  % its information.
  for W = {[], Wdense}
    fit = panelbrk_breaks(y, X, T, 'W', W{1}, 'Constant', [1, 2], 'Dates', [7, 10]);
    expected = interval_reference(y, X, W{1}, true(M, T), [7, 10], constant, 2, 0.95);
    assert(isequal(fit.intervals, expected), 'intervals %s, expected %s', ...
           mat2str(fit.intervals), mat2str(expected));
    % Here the model with every coefficient breaking admits other dates.
    unrestricted = panelbrk_breaks(y, X, T, 'W', W{1}, 'Dates', [7, 10]);
    assert(~isequal(unrestricted.intervals, expected));
  end

  % panelbrk_breaks chooses the breaks by those tests with 'Constant'.
  fit = panelbrk_breaks(y, X, T, 'Constant', [1, 2], 'Criterion', 'sequential');
  assert(strcmp(fit.criterionName, 'sequential') && isequal(fit.breaks, fit.sequential.dates));
  assert(isequal(fit.breaks, exhaustive(y, X, [], M, T, constant, numel(fit.breaks), h)));
end

% The Wald statistic of equal breaking coefficients across the regimes (pair = -1: every
% adjacent pair, divided by m; else only regimes pair and pair + 1) in the restricted model.
% clusters: 'unit' (default), 'observation', 'period' or 'classical' (s^2 inv(H), no clusters);
% true and false for 'unit' and 'observation'.
function value = reference_wald(y, X, W, M, T, dates, constant, pair, clusters)
  if nargin < 9
    clusters = 'unit';
  elseif islogical(clusters)
    clusters = {'observation', 'unit'}{clusters + 1};
  end
  m = numel(dates);
  if isempty(W)
    W = eye(M);
  end
  Wfull = kron(W, eye(T));
  regime = repmat(1 + sum((1:T)' >= dates(:)', 2), M, 1);
  Z = X(:, constant);
  for r = 1:m + 1
    Z = [Z, X(:, ~constant) .* (regime == r)];
  end
  H = Z' * Wfull * Z;
  b = H \ (Z' * Wfull * y);
  e = y - Z * b;
  WZ = Wfull * Z;
  N = M * T;
  P = size(Z, 2);
  if any(strcmp(clusters, {'unit', 'period', 'observation'}))
    S = reference_scores(WZ, e, M, T, clusters);
    G = size(S, 1);
    factor = G / (G - 1) * (N - 1) / (N - P);
    if strcmp(clusters, 'observation')
      factor = N / (N - P);
    end
  end
  if strcmp(clusters, 'twoway')                    % by unit + by period - by observation
    meat = zeros(P);
    for by = {'unit', 'period', 'observation'}
      S = reference_scores(WZ, e, M, T, by{1});
      G = size(S, 1);
      meat = meat + (1 - 2 * strcmp(by{1}, 'observation')) * G / (G - 1) * (S' * S);
    end
    V = (N - 1) / (N - P) * (H \ meat) / H;
  elseif strcmp(clusters, 'classical')
    V = (e' * Wfull * e) / (N - P) * inv(H);
  else
    V = factor * (H \ (S' * S)) / H;
  end
  Kc = nnz(constant);
  Kb = nnz(~constant);
  D = [zeros(m * Kb, Kc), kron(diff(eye(m + 1)), eye(Kb))];
  if pair >= 0
    D = D(pair * Kb + (1:Kb), :);
  end
  value = (D * b)' * ((D * V * D') \ (D * b)) / size(D, 1) * Kb;
end

% The scores (W Z)_it' e_it summed by unit, by period, or one row per observation.
function S = reference_scores(WZ, e, M, T, clusters)
  switch clusters
    case 'unit'
      S = zeros(M, size(WZ, 2));
      for i = 1:M
        rows = (i - 1) * T + (1:T);
        S(i, :) = sum(WZ(rows, :) .* e(rows), 1);
      end
    case 'period'
      S = zeros(T, size(WZ, 2));
      for t = 1:T
        rows = (0:M - 1) * T + t;
        S(t, :) = sum(WZ(rows, :) .* e(rows), 1);
      end
    case 'observation'
      S = WZ .* e;
  end
end

function bestDates = exhaustive(y, X, W, M, T, constant, m, h)
  [~, bestDates] = least_ssr_partition(@(dates) restricted_ssr(y, X, W, M, T, [1, dates], ...
                                                               constant), T, m, h);
end
