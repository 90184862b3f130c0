function test_break_test_models()
  % The tests on unbalanced panels and with time effects equal an independent computation on
  % the observed rows: least squares with regime dummies (and period dummies for time effects,
  % unit dummies for unit effects, shared by every regime as in the estimator's model) in the
  % metric W(obs, obs), the sandwich clustered by unit written out with the
  % factor G/(G-1)*(N-1)/(N-P) (G the units and N the pairs observed, P the regime
  % coefficients and the time effects: T, or T-1 beside unit effects), and the F statistic from
  % those SSRs. The sup dates are those of an exhaustive search. With 6 units there are 64 sign
  % patterns: every bootstrap draw must be the statistic of one of them, recomputed on the
  % null fit's values plus the signed residuals of the observed rows (the effects estimated
  % again, by the dummies or the demeaning), which is what concentrating each draw again must
  % give. The date intervals of a fit on the unbalanced panel invert the likelihood ratio on
  % the observed rows; with fewer than 5 units the clusters are single observations, N/(N-P).
  M = 6;
  T = 10;
  randn('state', 11);
  rand('state', 11);
  z = randn(M * T, 2);
  common = kron(ones(M, 1), 2 * randn(T, 1));         % a shock common to all units of a period
  unitLevel = kron(3 * randn(M, 1), ones(T, 1));
  period = repmat((1:T)', M, 1);
  later = period >= 6;
  y = 1 + z(:, 1) + (1 + 0.4 * later) .* z(:, 2) + 0.6 * randn(M * T, 1);
  observed = true(M, T);
  observed(sub2ind([M, T], [1, 2, 2, 4, 5, 6, 6], [3, 1, 9, 6, 10, 2, 7])) = false;
  A = randn(M);
  Wdense = A * A' + M * eye(M);
  cases = {
    % X                    W        observed          time   units  dates
    [ones(M * T, 1), z],   [],      observed,         false, false, 5
    z,                     Wdense,  observed,         false, false, [4, 7]
    z,                     [],      observed,         true,  false, 5
    z,                     Wdense,  observed,         true,  false, 6
    z,                     [],      true(M, T),       true,  true,  5
    z,                     [],      observed,         false, true,  [4, 8]
    z,                     [],      observed,         true,  true,  5
    z,                     Wdense,  observed,         true,  true,  [4, 7]
  };
  for c = 1:size(cases, 1)
    [X, W, obs, timeEffects, unitEffects, dates] = cases{c, :};
    yc = y + timeEffects * common + unitEffects * unitLevel;
    rows = find(reshape(obs', [], 1));
    options = {'Units', ceil(rows / T), 'Periods', period(rows), 'W', W, ...
               'TimeEffects', timeEffects, 'UnitEffects', unitEffects};
    model = struct('W', W, 'observed', obs, 'time', timeEffects, 'units', unitEffects, 'T', T, ...
                   'se', 'unit');

    [res, draws] = panelbrk_test(yc(rows), X(rows, :), 'Statistic', 'wald', options{:}, 'Test', 'known', 'Dates', dates, ...
                        'Replications', 40);
    [expected, null] = reference_test(yc, X, model, dates, 'wald');
    assert(abs(res.statistic - expected) <= 1e-9 * expected, 'case %d: %.15g against %.15g', ...
           c, res.statistic, expected);
    check_draws(res, draws, yc, X, model, dates, 'wald', null, c);

    [res, draws] = panelbrk_test(yc(rows), X(rows, :), options{:}, 'Test', 'known', 'Dates', dates, ...
                        'Replications', 40, 'Statistic', 'f');
    expected = reference_test(yc, X, model, dates, 'f');
    assert(abs(res.statistic - expected) <= 1e-9 * expected, 'case %d F: %.15g against %.15g', ...
           c, res.statistic, expected);
    check_draws(res, draws, yc, X, model, dates, 'f', null, c);

    % The sup test's date: the least SSR of all single breaks on the observed rows (with unit
    % effects: of the model with the effects shared by the regimes, the estimator's).
    [res, draws] = panelbrk_test(yc(rows), X(rows, :), 'Statistic', 'wald', options{:}, 'Replications', 9);
    ssr = Inf(1, T);
    for d = 3:T - 1
      [~, ~, ssr(d)] = reference_test(yc, X, model, d, 'wald');
    end
    [~, best] = min(ssr);
    assert(res.dates == best, 'case %d: sup date %d, exhaustive search %d', c, res.dates, best);
    expected = reference_test(yc, X, model, best, 'wald');
    assert(abs(res.statistic - expected) <= 1e-9 * expected, 'case %d sup', c);
  end

  % 'SE' 'period': the statistic with scores clustered by period, T/(T-1)*(N-1)/(N-P), and
  % every draw one of the 2^T patterns of a sign per period, the effects estimated again on it
  % (the module demeans the draw within units again, or projects it two ways): two-way
  % balanced, unit effects unbalanced, two-way unbalanced with W; with one and five threads the
  % same draws.
  for c = [5, 6, 8]
    [X, W, obs, timeEffects, unitEffects, dates] = cases{c, :};
    yc = y + timeEffects * common + unitEffects * unitLevel;
    rows = find(reshape(obs', [], 1));
    options = {'Units', ceil(rows / T), 'Periods', period(rows), 'W', W, ...
               'TimeEffects', timeEffects, 'UnitEffects', unitEffects, 'SE', 'period', ...
               'Test', 'known', 'Dates', dates, 'Replications', 30};
    model = struct('W', W, 'observed', obs, 'time', timeEffects, 'units', unitEffects, 'T', T, ...
                   'se', 'period');
    [res, draws] = panelbrk_test(yc(rows), X(rows, :), 'Statistic', 'wald', options{:}, 'Threads', 1);
    [expected, null] = reference_test(yc, X, model, dates, 'wald');
    assert(abs(res.statistic - expected) <= 1e-9 * expected, 'period case %d: %.15g against %.15g', ...
           c, res.statistic, expected);
    check_draws(res, draws, yc, X, model, dates, 'wald', null, c);
    [threaded, threadedDraws] = panelbrk_test(yc(rows), X(rows, :), 'Statistic', 'wald', options{:}, 'Threads', 5);
    assert(isequal(threadedDraws, draws), 'period case %d: the draws depend on the threads', c);
    if c == 8
      [res, draws] = panelbrk_test(yc(rows), X(rows, :), options{:}, 'Statistic', 'f');
      check_draws(res, draws, yc, X, model, dates, 'f', null, c);
    end
  end

  % 'SE' 'twoway': the meat M/(M-1)*S_units + T/(T-1)*S_periods - N/(N-1)*S_observations times
  % (N-1)/(N-P), and signs by unit, the clustering with fewer clusters (6 units, 10 periods).
  compared = 0;
  nanDraws = 0;
  for c = 1:size(cases, 1)
    [X, W, obs, timeEffects, unitEffects, dates] = cases{c, :};
    yc = y + timeEffects * common + unitEffects * unitLevel;
    rows = find(reshape(obs', [], 1));
    call = @() panelbrk_test(yc(rows), X(rows, :), 'Statistic', 'wald', 'Units', ceil(rows / T), 'Periods', period(rows), ...
                             'W', W, 'TimeEffects', timeEffects, 'UnitEffects', unitEffects, ...
                             'SE', 'twoway', 'Test', 'known', 'Dates', dates, 'Replications', 30);
    model = struct('W', W, 'observed', obs, 'time', timeEffects, 'units', unitEffects, 'T', T, ...
                   'se', 'twoway');
    [expected, null] = reference_test(yc, X, model, dates, 'wald');
    if expected < 0
      % The two-way meat is a difference: where the restricted covariance is not positive
      % definite the statistic is not defined, and refused by name.
      try
        call();
        error('twoway case %d: a statistic where the covariance is not positive definite', c);
      catch err
        assert(strcmp(err.identifier, 'panelbrk:rankDeficient') && ...
               ~isempty(strfind(err.message, 'not positive definite')), 'twoway case %d: %s', ...
               c, err.message);
      end
      continue;
    end
    [res, draws] = call();
    assert(abs(res.statistic - expected) <= 1e-9 * expected, 'twoway case %d: %.15g against %.15g', ...
           c, res.statistic, expected);
    check_draws(res, draws, yc, X, model, dates, 'wald', null, c);
    % A draw without a statistic counts as exceeding the observed one, and the method says so.
    undefined = nnz(isnan(draws));
    assert(res.pValue == (1 + nnz(draws >= res.statistic) + undefined) / 31 && ...
           (undefined == 0) == isempty(strfind(res.method, 'counted as exceeding')), ...
           'twoway case %d: %d undefined draws, p-value %g, method %s', c, undefined, res.pValue, res.method);
    nanDraws = nanDraws + undefined;
    compared = compared + 1;
  end
  assert(compared >= 3, 'twoway: only %d cases with a definite covariance', compared);
  assert(nanDraws > 0, 'twoway: no draw without a definite covariance (the fixture no longer reaches that case)');

  % 'SE' 'classical': s^2 inv(H) with the residual degrees of freedom N - P (less the units with
  % unit effects), and signs per observation: on 5 units every draw is one of the 2^N patterns,
  % N = 10 (2 periods) or, with unit effects, 11 (3 periods, 4 pairs missing:
  % the draw's effects estimated again by the dummies).
  for unitEffects = [false, true]
    Tt = 2 + unitEffects;
    first = reshape(y(1:(M - 1) * T), T, M - 1);
    yt = reshape(first(1:Tt, :), [], 1);
    first = reshape(z(1:(M - 1) * T, 2), T, M - 1);
    Xt = reshape(first(1:Tt, :), [], 1);
    obs = true(M - 1, Tt);
    if unitEffects
      obs(sub2ind(size(obs), 1:4, [1, 2, 3, 2])) = false;
    else
      Xt = [ones(size(Xt)), Xt];
    end
    yt(~reshape(obs', [], 1)) = 0;
    Xt(~reshape(obs', [], 1), :) = 0;
    rows = find(reshape(obs', [], 1));
    options = {'Units', ceil(rows / Tt), 'Periods', rows - (ceil(rows / Tt) - 1) * Tt, ...
               'UnitEffects', unitEffects, 'SE', 'classical', 'Test', 'known', 'Dates', 2, ...
               'MinRegimeLength', 1, 'Replications', 30};
    model = struct('W', [], 'observed', obs, 'time', false, 'units', unitEffects, 'T', Tt, ...
                   'se', 'classical');
    [res, draws] = panelbrk_test(yt(rows), Xt(rows, :), 'Statistic', 'wald', options{:}, 'Threads', 1);
    [expected, null] = reference_test(yt, Xt, model, 2, 'wald');
    assert(abs(res.statistic - expected) <= 1e-9 * expected, 'classical: %.15g against %.15g', ...
           res.statistic, expected);
    check_draws(res, draws, yt, Xt, model, 2, 'wald', null, 0);
    [threaded, threadedDraws] = panelbrk_test(yt(rows), Xt(rows, :), 'Statistic', 'wald', options{:}, 'Threads', 5);
    assert(isequal(threadedDraws, draws), 'classical: the draws depend on the threads');
  end

  % The date intervals of a fit on the unbalanced panel: the likelihood-ratio inversion on the
  % observed rows, phi the unit-clustered scores' noise in the shift's direction over its
  % information (no count of observations enters).
  X = [ones(M * T, 1), z];
  rows = find(reshape(observed', [], 1));
  for W = {[], Wdense}
    fit = panelbrk_breaks(y(rows), X(rows, :), 'Units', ceil(rows / T), 'Periods', period(rows), ...
                          'W', W{1}, 'Dates', [4, 7]);
    expected = interval_reference(y, X, W{1}, observed, [4, 7], false(1, size(X, 2)), 2, 0.95);
    assert(isequal(fit.intervals, expected), 'intervals %s, expected %s', ...
           mat2str(fit.intervals), mat2str(expected));
  end

  % Fewer than 5 units: clusters of one observation, the factor N/(N-P) with N observed.
  few = false(M, T);
  few(1:3, :) = observed(1:3, :);
  rows = find(reshape(few', [], 1));
  [res, draws] = panelbrk_test(y(rows), X(rows, :), 'Statistic', 'wald', 'Units', ceil(rows / T), 'Periods', period(rows), ...
                      'Test', 'known', 'Dates', 6);
  expected = reference_robust(y, X, few, 6);
  assert(abs(res.statistic - expected) <= 1e-9 * expected && res.replications == 0, ...
         'three units: %.15g against %.15g', res.statistic, expected);
  % There 'SE' 'period' and 'classical' keep their covariance (asymptotic critical values).
  for se = {'period', 'classical'}
    [res, draws] = panelbrk_test(y(rows), X(rows, :), 'Statistic', 'wald', 'Units', ceil(rows / T), 'Periods', period(rows), ...
                        'Test', 'known', 'Dates', 6, 'SE', se{1});
    model = struct('W', [], 'observed', few, 'time', false, 'units', false, 'T', T, 'se', se{1});
    expected = reference_test(y, X, model, 6, 'wald');
    assert(abs(res.statistic - expected) <= 1e-9 * expected && res.replications == 0, ...
           'three units, %s: %.15g against %.15g', se{1}, res.statistic, expected);
  end

  % panelbrk_breaks' sequential criterion with time effects on the unbalanced panel: the
  % breaks of panelbrk_test's sequential tests.
  rows = find(reshape(observed', [], 1));
  long = {y(rows) + common(rows) + 3 * later(rows) .* z(rows, 2), z(rows, :), 'Units', ceil(rows / T), 'Periods', period(rows), ...
          'TimeEffects', true};
  fit = panelbrk_breaks(long{:}, 'Criterion', 'sequential');
  [res, draws] = panelbrk_test(long{:}, 'Test', 'sequential');
  assert(isequal(fit.breaks, res.dates) && isequal(fit.sequential.dates, res.dates) && ...
         ~isempty(res.dates), 'sequential criterion %s, test %s', mat2str(fit.breaks), ...
         mat2str(res.dates));
  % The fit's 'SE' where the test has it, else 'unit'.
  for se = {'period', 'period'; 'classical', 'classical'; 'twoway', 'twoway'; ...
            'driscoll-kraay', 'unit'}'
    fit = panelbrk_breaks(long{:}, 'Criterion', 'sequential', 'SE', se{1}, 'MinRegimeLength', 3);
    [res, draws] = panelbrk_test(long{:}, 'Test', 'sequential', 'SE', se{2}, 'MinRegimeLength', 3);
    assert(isequaln(rmfield(fit.sequential, 'level'), rmfield(res, 'level')), ...
           'sequential criterion with ''SE'', ''%s''', se{1});
  end

  % A balanced panel: marking every pair observed changes no bit of the module's answer.
  settings = struct('task', 'sup', 'breaks', 2, 'replications', 30, 'minRegimeLength', 2);
  plain = panelbrk_breaktest(y, z, Wdense, T, settings);
  settings.observed = true(M, T);
  marked = panelbrk_breaktest(y, z, Wdense, T, settings);
  assert(all(isfinite(plain.replications)) && isequal(plain, marked), ...
         'every pair marked observed changed the result');
end

% Every draw is the statistic at one of the sign patterns of the null fit's residuals: 2^M
% with a sign per unit ('SE' 'unit'), 2^T per period ('period'), 2^N per observation
% ('classical').
function check_draws(res, draws, y, X, model, dates, statistic, null, c)
  [M, T] = size(model.observed);
  observedRows = reshape(model.observed', [], 1);
  blocks = struct('unit', M, 'period', T, 'classical', nnz(observedRows), 'twoway', M).(model.se);
  values = NaN(2 ^ blocks, 1);
  for p = 0:2 ^ blocks - 1
    signs = 2 * bitget(p, 1:blocks)' - 1;
    switch model.se
      case {'unit', 'twoway'}                        % two-way: M < T, signs by unit
        signs = kron(signs, ones(T, 1));
      case 'period'
        signs = kron(ones(M, 1), signs);
      case 'classical'                               % the observed rows' signs
        signs = accumarray(find(observedRows), signs, [M * T, 1]);
    end
    ystar = null.fitted + signs .* null.residuals;
    values(p + 1) = reference_test(ystar, X, model, dates, statistic);
  end
  assert(numel(draws) == res.replications);
  for b = 1:numel(draws)
    if isnan(draws(b))                               % a draw whose covariance is not definite
      assert(any(values < 0), 'case %d %s: draw %d is NaN', c, statistic, b);
      continue;
    end
    gap = min(abs(values - draws(b)));
    assert(gap <= 1e-8 * abs(draws(b)), 'case %d %s: draw %d (%.15g) is no sign pattern''s (%.3g off)', ...
           c, statistic, b, draws(b), gap);
  end
end

% The statistic at the dates by least squares with dummies on the observed rows; null: the
% no-break fit (fitted values, residuals, both zero on the rows not observed).
function [value, null, ssr] = reference_test(y, X, model, dates, statistic)
  [M, T] = size(model.observed);
  K = size(X, 2);
  m = numel(dates);
  rows = find(reshape(model.observed', [], 1));
  unit = ceil(rows / T);
  period = rows - (unit - 1) * T;
  regime = 1 + sum(period >= dates(:)', 2);
  N = numel(rows);
  yo = y(rows);
  Xo = X(rows, :);
  effects = zeros(N, 0);
  W = model.W;
  if isempty(W)
    W = eye(M);
  end
  Wfull = kron(W, eye(T));
  Wo = Wfull(rows, rows);
  % The effects as dummies in the design, shared by every regime (the estimator's model).
  if model.units && model.time
    effects = [double(unit == 1:M), double(period == 2:T)];
  elseif model.units
    effects = double(unit == 1:M);
  elseif model.time
    effects = double(period == 1:T);
  end
  Z = zeros(N, K * (m + 1));
  for r = 1:m + 1
    Z(regime == r, (r - 1) * K + (1:K)) = Xo(regime == r, :);
  end
  fit = @(D) D * ((D' * Wo * D) \ (D' * Wo * yo));
  D = [Z, effects];
  e = yo - fit(D);
  ssr = e' * Wo * e;
  D0 = [Xo, effects];
  fitted0 = fit(D0);
  e0 = yo - fitted0;
  ssr0 = e0' * Wo * e0;
  counted = model.time * (T - model.units);         % effects counted as parameters
  null.fitted = zeros(M * T, 1);
  null.fitted(rows) = fitted0;
  null.residuals = zeros(M * T, 1);
  null.residuals(rows) = e0;
  P = K * (m + 1) + counted;
  if strcmp(statistic, 'f')
    % The alternative's residual variance: its degrees of freedom count every effect, the
    % units' too (as the classical variance below).
    value = (ssr0 - ssr) / m / (ssr / (N - P - model.units * numel(unique(unit))));
    return;
  end
  H = D' * Wo * D;
  WD = Wo * D;
  switch model.se
    case 'unit'                                      % clusters: units
      cluster = unit;
    case 'period'                                    % clusters: periods
      cluster = period;
    case 'classical'                                 % s^2 inv(H), unit effects counted
      V = ssr / (N - P - model.units * numel(unique(unit))) * inv(H);
    case 'twoway'                                    % Cameron-Gelbach-Miller
      meat = zeros(size(D, 2));
      for cluster = {unit, period, (1:N)'}
        G = max(cluster{1});
        S = zeros(G, size(D, 2));
        for g = 1:G
          S(g, :) = sum(WD(cluster{1} == g, :) .* e(cluster{1} == g), 1);
        end
        G = numel(unique(cluster{1}));
        sign = 1 - 2 * (G == N);                     % the observations' meat subtracted
        meat = meat + sign * G / (G - 1) * (S' * S);
      end
      V = (N - 1) / (N - P) * (H \ meat) / H;
  end
  if any(strcmp(model.se, {'unit', 'period'}))
    G = max(cluster);
    S = zeros(G, size(D, 2));
    for g = 1:G
      S(g, :) = sum(WD(cluster == g, :) .* e(cluster == g), 1);
    end
    G = numel(unique(cluster));
    factor = G / (G - 1) * (N - 1) / (N - P);
    V = factor * (H \ (S' * S)) / H;
  end
  R = [kron(diff(eye(m + 1)), eye(K)), zeros(m * K, size(effects, 2))];
  b = H \ (D' * Wo * yo);
  value = (R * b)' * ((R * V * R') \ (R * b)) / m;
  if strcmp(model.se, 'twoway') && any(eig((R * V * R' + (R * V * R')') / 2) <= 0)
    value = -abs(value);                             % not positive definite: no statistic
  end
end

% The heteroskedasticity-robust Wald statistic (clusters of one observation, factor N/(N-P))
% of one break at date on the observed rows, W = I.
function value = reference_robust(y, X, observed, date)
  T = size(observed, 2);
  rows = find(reshape(observed', [], 1));
  period = rows - (ceil(rows / T) - 1) * T;
  K = size(X, 2);
  later = period >= date;
  Z = [X(rows, :) .* ~later, X(rows, :) .* later];
  H = Z' * Z;
  b = H \ (Z' * y(rows));
  e = y(rows) - Z * b;
  S = Z .* e;
  N = numel(rows);
  V = N / (N - 2 * K) * (H \ (S' * S)) / H;
  D = [-eye(K), eye(K)];
  value = (D * b)' * ((D * V * D') \ (D * b));
end
