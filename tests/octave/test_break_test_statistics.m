function test_break_test_statistics()
  % The Wald statistic of equal regimes at known dates equals an independent computation: least
  % squares on regime dummies with the sandwich clustered by unit written out (HC1 factor
  % M/(M-1)*(N-1)/(N-P)), with and without a dense W, one and two breaks; the F statistic from
  % the SSRs of plain least squares; and with a single
  % series the heteroskedasticity-robust form (factor N/(N-P)). The sup statistic is the Wald
  % statistic at the SSR-minimising dates of an exhaustive search.
  M = 12;
  T = 9;
  K = 2;
  [y, X, W] = breaks_panel(M, T, 5, [0.4, -0.3], 'Weights', 'dense', 'Seed', 3);
  cases = {
    % W    dates
    [],    5
    W,     5
    [],    [3, 7]
    W,     [4, 6]
  };
  for c = 1:size(cases, 1)
    [Wc, dates] = cases{c, :};
    res = panelbrk_test(y, X, T, 'Statistic', 'wald', 'W', Wc, 'Test', 'known', 'Dates', dates, 'Replications', 9);
    expected = reference_wald(y, X, Wc, M, T, dates, true);
    assert(abs(res.statistic - expected) <= 1e-9 * expected, 'case %d: %.15g against %.15g', ...
           c, res.statistic, expected);
  end

  % The F statistic: the SSR reduction over m and the residual variance of the alternative,
  % SSR_m / (N - P).
  for dates = {5, [3, 7]}
    res = panelbrk_test(y, X, T, 'Test', 'known', 'Dates', dates{1}, 'Statistic', 'f', ...
                        'Replications', 9);
    Z = regime_regressors(X, M, T, dates{1});
    ssr = sum((y - Z * (Z \ y)) .^ 2);
    ssr0 = sum((y - X * (X \ y)) .^ 2);
    expected = (ssr0 - ssr) / numel(dates{1}) / (ssr / (M * T - size(Z, 2)));
    assert(abs(res.statistic - expected) <= 1e-9 * expected);
  end

  % The sup statistic: the Wald statistic at the dates of the least SSR over all partitions.
  res = panelbrk_test(y, X, T, 'Statistic', 'wald', 'Test', 'sup', 'Breaks', 2, 'Replications', 9);
  best = Inf;
  for a = 3:T - 1
    for b = a + 2:T - 1
      Z = regime_regressors(X, M, T, [a, b]);
      ssr = sum((y - Z * (Z \ y)) .^ 2);
      if ssr < best
        best = ssr;
        bestDates = [a, b];
      end
    end
  end
  assert(isequal(res.dates, bestDates), 'sup dates %s, exhaustive search %s', ...
         mat2str(res.dates), mat2str(bestDates));
  expected = reference_wald(y, X, [], M, T, bestDates, true);
  assert(abs(res.statistic - expected) <= 1e-9 * expected);

  % The one-break sup test's statistic at every date (res.byDate), the sequence its plot draws:
  % at each admissible date the Wald statistic of least squares split there (by unit, with a
  % dense W; by observation for one series) or the F statistic from the two SSRs; NaN where a
  % regime of res.minRegimeLength periods does not fit. The statistic is the entry at the
  % test's date, and the F sequence is largest there.
  [ys, Xs] = breaks_panel(1, 4 * T, 20, [1, 0], 'Seed', 5);
  cases = {
    % y   X   W    M  T      statistic  byUnit
    y,    X,  W,   M, T,     'wald',    true
    y,    X,  [],  M, T,     'f',       true
    ys,   Xs, [],  1, 4 * T, 'wald',    false
    ys,   Xs, [],  1, 4 * T, 'f',       false
  };
  for c = 1:size(cases, 1)
    [yc, Xc, Wc, Mc, Tc, statistic, byUnit] = cases{c, :};
    res = panelbrk_test(yc, Xc, Tc, 'W', Wc, 'Statistic', statistic, 'Replications', 9);
    h = res.minRegimeLength;
    admissible = h + 1:Tc - h + 1;
    assert(isequal(size(res.byDate), [1, Tc]) && all(isnan(res.byDate(setdiff(1:Tc, admissible)))), ...
           'case %d: byDate is not NaN outside %d..%d', c, admissible(1), admissible(end));
    expected = zeros(size(admissible));
    for n = 1:numel(admissible)
      if strcmp(statistic, 'wald')
        expected(n) = reference_wald(yc, Xc, Wc, Mc, Tc, admissible(n), byUnit);
      else
        ssr0 = least_squares_ssr(yc, Xc, [], Mc, Tc, []);
        ssr1 = least_squares_ssr(yc, Xc, [], Mc, Tc, admissible(n));
        expected(n) = (ssr0 - ssr1) / (ssr1 / (Mc * Tc - 2 * size(Xc, 2)));
      end
    end
    gap = max(abs(res.byDate(admissible) - expected) ./ max(1, abs(expected)));
    assert(gap <= 1e-9, 'case %d: byDate off the least-squares statistic by %g', c, gap);
    assert(res.byDate(res.dates) == res.statistic, 'case %d: the statistic is not byDate at its date', c);
    if strcmp(statistic, 'f')
      [largest, at] = max(res.byDate);
      assert(largest == res.statistic && at == res.dates, ...
             'case %d: the F sequence peaks at %d (%.15g), the test at %d (%.15g)', c, at, ...
             largest, res.dates, res.statistic);
    end
  end
  for other = {{'Breaks', 2}, {'Test', 'udmax', 'Breaks', 2}, {'Test', 'known', 'Dates', 5}}
    res = panelbrk_test(y, X, T, other{1}{:}, 'Replications', 9);
    assert(isempty(res.byDate), 'byDate given for a test other than sup with one break');
  end

  % The F statistic of one series is strucchange's Fstats, and so is the Wald statistic with
  % the classical covariance (the same number: (SSR_0 - SSR_1) / (SSR_1 / (N - 2K)) of one
  % break). R 4.2, strucchange 1.5: y <- as.numeric(Nile); t <- seq_along(y);
  % Fstats(y ~ 1, from = 15)$Fstats and Fstats(y ~ t, from = 15)$Fstats at breakpoints 15, 28,
  % 64, 85 (the last period of regime 1: dates 16, 29, 65, 86 here), largest at 28.
  nile = [1120 1160 963 1210 1160 1160 813 1230 1370 1140 995 935 1110 994 1020 960 1180 799 ...
          958 1140 1100 1210 1150 1250 1260 1220 1030 1100 774 840 874 694 940 833 701 916 692 ...
          1020 1050 969 831 726 456 824 702 1120 1100 832 764 821 768 845 864 862 698 845 744 ...
          796 1040 759 781 865 845 944 984 897 822 1010 771 676 649 846 812 742 801 1040 860 ...
          874 848 890 744 749 838 1050 918 986 797 923 975 815 1020 906 901 1170 912 746 919 ...
          718 714 740]';
  at = [16, 29, 65, 86];
  fixtures = {
    % X                       Fstats at the dates
    ones(100, 1),             [22.3245472364491, 75.9297694274854, 6.62371525741123, 0.821717275185304]
    [ones(100, 1), (1:100)'], [4.62184483329798, 38.9479012687288, 15.6608494188675, 9.53999054349987]
  };
  for c = 1:size(fixtures, 1)
    [Xn, expected] = fixtures{c, :};
    for options = {{'Statistic', 'f'}, {'SE', 'classical'}}
      res = panelbrk_test(nile, Xn, 100, 'MinRegimeLength', 15, options{1}{:});
      gap = max(abs(res.byDate(at) - expected) ./ expected);
      assert(gap <= 1e-12, 'Nile fixture %d, %s %s: off strucchange''s Fstats by %g', c, ...
             options{1}{:}, gap);
      assert(res.dates == 29 && abs(res.statistic - expected(2)) <= 1e-12 * expected(2));
    end
  end

  % Noise-free data and a constant y: an SSR reduction at rounding level is no evidence, so
  % every test gives statistic 0 and p-value 1 (the bootstrap's draws, the asymptotic bound),
  % and the sequential criterion dates no break (before the estimator's tie rule reached the
  % tests, the sup test's p-value here was 0.033 and the constant y's statistic 17.1).
  randn('state', 1);
  Xq = [ones(20 * 12, 1), randn(20 * 12, 1)];
  exact = Xq * [1; 2];
  flat = 3 * ones(20 * 12, 1);
  cases = {
    % y      rows          options
    exact,   1:240,        {}
    exact,   1:240,        {'Statistic', 'f'}
    exact,   1:240,        {'Test', 'sequential', 'Breaks', 1}
    flat,    1:240,        {}
    flat,    1:240,        {'Test', 'udmax', 'Breaks', 3, 'SE', 'period', 'MinRegimeLength', 3}
    exact,   1:12,         {}
    flat,    1:12,         {'Statistic', 'f'}
  };
  for c = 1:size(cases, 1)
    [yc, rows, options] = cases{c, :};
    res = panelbrk_test(yc(rows), Xq(rows, :), 12, options{:});
    assert(res.statistic == 0 && res.pValue == 1, 'noise-free case %d: statistic %g, p-value %g', ...
           c, res.statistic, res.pValue);
  end
  fit = panelbrk_breaks(exact, Xq, 12, 'Criterion', 'sequential');
  assert(isempty(fit.breaks), 'the sequential criterion dates %s in noise-free data', mat2str(fit.breaks));

  % One series: observations are the clusters, and the asymptotic chi-squared p-value.
  series = 1:T * 4;
  [ys, Xs] = breaks_panel(1, 4 * T, 20, [1, 0], 'Seed', 5);
  res = panelbrk_test(ys, Xs, 4 * T, 'Test', 'known', 'Dates', 20);
  expected = reference_wald(ys(series), Xs(series, :), [], 1, 4 * T, 20, false);
  assert(abs(res.statistic - expected) <= 1e-9 * expected);
  assert(abs(res.pValue - (1 - gammainc(expected / 2, K / 2))) <= 1e-12);
  assert(~isempty(strfind(res.method, 'asymptotic')) && res.replications == 0);
end

% Least squares with one block of regressors per regime, the sandwich written out, and the
% Wald statistic of equal blocks divided by the number of breaks.
function value = reference_wald(y, X, W, M, T, dates, byUnit)
  K = size(X, 2);
  m = numel(dates);
  Z = regime_regressors(X, M, T, dates);
  P = size(Z, 2);
  N = M * T;
  if isempty(W)
    W = eye(M);
  end
  Wfull = kron(W, eye(T));                % rows stacked unit by unit
  H = Z' * Wfull * Z;
  b = H \ (Z' * Wfull * y);
  e = y - Z * b;
  WZ = Wfull * Z;
  if byUnit
    S = zeros(M, P);
    for i = 1:M
      rows = (i - 1) * T + (1:T);
      S(i, :) = sum(WZ(rows, :) .* e(rows), 1);
    end
    factor = M / (M - 1) * (N - 1) / (N - P);
  else
    S = WZ .* e;
    factor = N / (N - P);
  end
  V = factor * (H \ (S' * S)) / H;
  R = kron(diff(eye(m + 1)), eye(K));
  value = (R * b)' * ((R * V * R') \ (R * b)) / m;
end

function Z = regime_regressors(X, M, T, dates)
  K = size(X, 2);
  regime = repmat(cumsum(accumarray([1; dates(:)], 1, [T, 1])), M, 1);
  R = max(regime);
  Z = zeros(M * T, K * R);
  for r = 1:R
    Z(regime == r, (r - 1) * K + (1:K)) = X(regime == r, :);
  end
end
