function test_fit_diagnostics()
  % What a fit carries to judge itself by: fit.test, panelbrk_test on the fit's model (the sup
  % test of its m breaks, at its dates; 'known' at given 'Dates'; udmax without a break; none with
  % 'Test', false), shown in every summary format with a plain line when the chosen breaks are
  % not significant at 5%; and fit.cd, Pesaran's CD of the residuals against the pairwise
  % correlations written out (residuals of least squares with dummies), balanced and not, and
  % against R's plm, with the line of the summary that says what a rejection calls for. A test
  % result keeps its draws out of its struct (the second output), so displaying it stays short.
  fit_carries_its_test();
  cd_against_pairwise_correlations();
  test_result_display();
  printf('the fit carries its test and its CD\n');
end

function fit_carries_its_test()
  randn('state', 4);
  M = 12;
  T = 14;
  a = randn(M, 1);
  t = repmat((1:T)', M, 1);
  u = kron((1:M)', ones(T, 1));
  X = [randn(M * T, 1) + a(u), randn(M * T, 1)];
  y = a(u) + X(:, 1) .* (1 + 0.6 * (t >= 8)) + X(:, 2) + randn(M * T, 1);
  cases = {
    % the fit's options                             the test's, on the same model
    {'UnitEffects', true},                          {}
    {'UnitEffects', true, 'NumBreaks', 2},          {'Breaks', 2}
    {'UnitEffects', true, 'Dates', [5, 9]},         {'Test', 'known', 'Dates', [5, 9]}
    {'UnitEffects', true, 'NumBreaks', 0},          {'Test', 'udmax'}
    {'SE', 'period'},                               {'SE', 'period'}
    {'SE', 'driscoll-kraay'},                       {}
  };
  for c = 1:size(cases, 1)
    [fitOptions, testOptions] = cases{c, :};
    fit = panelbrk_breaks(y, X, T, fitOptions{:});
    data = fitOptions(1:2 * any(strcmp(fitOptions, 'UnitEffects')));
    if isempty(testOptions) || ~any(strcmp(testOptions, 'Test'))
      testOptions = [testOptions, {'Breaks', max(numel(fit.breaks), 1)}];
    end
    expected = panelbrk_test(y, X, T, data{:}, testOptions{:});
    assert(isequaln(fit.test, expected), 'case %d: fit.test is not panelbrk_test''s', c);
  end
  fit = panelbrk_breaks(y, X, T, 'UnitEffects', true, 'Test', false);
  assert(isempty(fit.test), '''Test'', false still tested');
  % With unit effects on a panel where every draw's search is dear (M*T^2 above 4e6), the
  % default leaves the test out and says so, in the fit and in the summary.
  [yLarge, XLarge] = breaks_panel(2600, 40, 20, [1, 0.5], 'UnitEffects', true, 'Seed', 3);
  large = panelbrk_breaks(yLarge, XLarge, 40, 'UnitEffects', true);
  assert(isfield(large.test, 'leftOut') && ...
         ~isempty(strfind(panelbrk_summary(large), 'No break test: with unit effects each')), ...
         'the test of a large panel with unit effects was not left out, or not said so');

  % Every format shows the statistic and p-value; a p-value above 5% gets its plain line.
  fit = panelbrk_breaks(y, X, T, 'UnitEffects', true, 'NumBreaks', 1);
  for format = {'text', 'markdown', 'latex'}
    text = panelbrk_summary(fit, 'Format', format{1});
    assert(~isempty(strfind(text, sprintf('%.2f', fit.test.statistic))) && ...
           ~isempty(strfind(text, 'p-value')), '%s: no test row', format{1});
    assert(isempty(strfind(text, 'not significant')), '%s: a significant break called not', format{1});
    weak = fit;
    weak.test.pValue = 0.4;
    text = panelbrk_summary(weak, 'Format', format{1});
    line = 'The 1 break chosen is not significant at 5%: the sup test of no break gives p = 0.400.';
    if strcmp(format{1}, 'latex')
      line = strrep(line, '%', '\%');
    end
    assert(~isempty(strfind(text, line)), '%s: no line for breaks the test does not find: %s', ...
           format{1}, text);
  end
  none = panelbrk_breaks(y, X, T, 'UnitEffects', true, 'NumBreaks', 0);
  none.test.pValue = 0.01;
  text = panelbrk_summary(none);
  assert(~isempty(strfind(text, 'No break was chosen, but the udmax test rejects no break at 5% (p = 0.010).')), ...
         'no line for breaks the test finds where none were chosen: %s', text);
end

% CD = sqrt(2 / (M (M - 1))) sum_{i<j} sqrt(T_ij) rho_ij, rho_ij over the common periods.
function cd_against_pairwise_correlations()
  randn('state', 6);
  rand('state', 6);
  M = 9;
  T = 12;
  a = randn(M, 1);
  u = kron((1:M)', ones(T, 1));
  t = repmat((1:T)', M, 1);
  shock = randn(T, 1);
  X = randn(M * T, 2) + a(u);
  noise = randn(M * T, 1) + 1.5 * shock(t);            % a shock common to all units
  y = a(u) + X * [1; -1] + noise;
  observed = rand(M, T) > 0.2;
  observed(:, 1:3) = true;
  for balanced = [true, false]
    obs = true(M, T);
    if ~balanced
      obs = observed;
    end
    keep = reshape(obs', [], 1);
    fit = panelbrk_breaks(y(keep), X(keep, :), 'Units', u(keep), 'Periods', t(keep), ...
                          'UnitEffects', true, 'NumBreaks', 1, 'Test', false);
    starts = [1, fit.breaks];
    regime = cumsum(accumarray(starts(:), 1, [T, 1]));
    Z = [double(u == (1:M)), X .* (regime(t) == 1), X .* (regime(t) == 2)];
    Z = Z(keep, :);
    e = NaN(M * T, 1);
    e(keep) = y(keep) - Z * (Z \ y(keep));
    E = reshape(e, T, M);
    total = 0;
    pairs = 0;
    for i = 1:M
      for j = i + 1:M
        common = ~isnan(E(:, i)) & ~isnan(E(:, j));
        ei = E(common, i) - mean(E(common, i));
        ej = E(common, j) - mean(E(common, j));
        total = total + sqrt(nnz(common)) * (ei' * ej) / sqrt((ei' * ei) * (ej' * ej));
        pairs = pairs + 1;
      end
    end
    expected = total / sqrt(pairs);
    assert(abs(fit.cd.statistic - expected) <= 1e-9 * abs(expected) && fit.cd.pairs == pairs, ...
           'balanced %d: CD %.15g, pairwise %.15g', balanced, fit.cd.statistic, expected);
    assert(abs(fit.cd.pValue - erfc(abs(expected) / sqrt(2))) <= 1e-12, 'CD p-value');
    assert(expected > 3, 'the common shock gave CD %.3g', expected);
    text = panelbrk_summary(fit);
    assert(~isempty(strfind(text, sprintf('Pesaran''s CD of the residuals %.2f (p < 0.001)', expected))) && ...
           ~isempty(strfind(text, '''TimeEffects'', true')), 'the summary''s CD line: %s', text);
  end
  fit = panelbrk_breaks(y, X, T, 'UnitEffects', true, 'TimeEffects', true, 'Test', false);
  text = panelbrk_summary(fit);
  assert(isempty(strfind(text, 'use ''TimeEffects''')), 'time effects asked for again: %s', text);

  % R 4.2, plm's pcdtest on the same residuals, balanced and with two pairs missing:
  %   library(plm); M <- 5; T <- 7; e <- matrix(0, M, T)
  %   for (i in 1:M) for (t in 1:T) e[i, t] <- sin(1.3 * i + 0.7 * t * i) + 0.1 * t
  %   d <- data.frame(id = rep(1:M, each = T), time = rep(1:T, M), e = as.vector(t(e)))
  %   pcdtest(pdata.frame(d, index = c("id", "time"))$e, test = "cd")$statistic
  %   pcdtest(pdata.frame(d[-c(3, 12), ], index = c("id", "time"))$e, test = "cd")$statistic
  M = 5;
  T = 7;
  [i, t] = ndgrid(1:M, 1:T);
  E = sin(1.3 * i + 0.7 * t .* i) + 0.1 * t;
  observed = true(M, T);
  observed(1, 3) = false;
  observed(2, 5) = false;
  balanced = panelbrk_segments('cd', E);
  unbalanced = panelbrk_segments('cd', E, observed);
  assert(abs(balanced.statistic - (-1.90513479390565)) <= 1e-12 && ...
         abs(unbalanced.statistic - (-2.00213716299326)) <= 1e-12, ...
         'CD %.15g and %.15g against plm''s -1.90513479390565 and -2.00213716299326', ...
         balanced.statistic, unbalanced.statistic);
end

function test_result_display()
  randn('state', 2);
  M = 8;
  T = 10;
  X = [ones(M * T, 1), randn(M * T, 1)];
  y = X * [1; 1] + randn(M * T, 1);
  [res, draws] = panelbrk_test(y, X, T);
  assert(~isfield(res, 'draws') && numel(draws) == res.replications && res.replications == 999, ...
         'the draws are not the second output');
  shown = evalc('res');
  assert(numel(strfind(shown, sprintf('\n'))) < 100, 'displaying a test result prints %d lines', ...
         numel(strfind(shown, sprintf('\n'))));
end
