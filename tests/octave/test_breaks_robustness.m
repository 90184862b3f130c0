function test_breaks_robustness()
  % Inputs that are valid but awkward give the fit of their plain form: periods as text,
  % regressors of extreme scale, a W one rounding step from symmetric, the identity or a
  % diagonal W given explicitly, dense or sparse, a response the regressors fit exactly, and
  % a refit made singular by the dates asked for (a warning naming the regime).
  [y, X, M, T, t, units] = report_panel();
  plain = panelbrk_breaks(y, X, T);
  assert(isequal(plain.breaks, [5, 9]), 'the panel''s breaks are %s', mat2str(plain.breaks));

  % Periods as text: numbers in numeric order whatever the row order; other labels in the
  % order of their first rows.
  shuffle = randperm(M * T);
  numbers = arrayfun(@(v) sprintf('%d', v), t, 'UniformOutput', false);
  asText = panelbrk_breaks(y(shuffle), X(shuffle, :), 'Units', units(shuffle), ...
                           'Periods', numbers(shuffle));
  assert(isequal(asText.breakLabels, {'5', '9'}) && isequal(asText.periodValues, (1:T)'), ...
         'numeric text periods: breaks at %s', strjoin(asText.breakLabels, ', '));
  assert_same_fit(asText, plain, 0, 'numeric text periods');
  months = {'Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'};
  byMonth = panelbrk_breaks(y, X, 'Units', units, 'Periods', months(t));
  assert(isequal(byMonth.breakLabels, {'May', 'Sep'}), 'month periods: breaks at %s', ...
         strjoin(byMonth.breakLabels, ', '));
  assert_same_fit(byMonth, plain, 0, 'month periods');

  % A regressor in tiny or huge units: the same breaks and date intervals, the coefficient and
  % standard error scale with it, and panelbrk_test gives the same statistic and dates (the
  % squares of x2 * 1e-170 underflow, those of x2 * 1e200 overflow).
  plainTest = panelbrk_test(y, X, T, 'Replications', 19);
  for factor = [1e-160, 1e-170, 1e-200, 1e150, 1e200]
    scaled = X;
    scaled(:, 2) = X(:, 2) * factor;
    fit = panelbrk_breaks(y, scaled, T);
    assert(isequal(fit.breaks, plain.breaks), 'x2 * %g: breaks %s', factor, mat2str(fit.breaks));
    assert(isequal(fit.intervals, plain.intervals), 'x2 * %g: intervals %s, not %s', factor, ...
           mat2str(fit.intervals), mat2str(plain.intervals));
    res = panelbrk_test(y, scaled, T, 'Replications', 19);
    assert(abs(res.statistic / plainTest.statistic - 1) < 1e-9 && ...
           isequal(res.dates, plainTest.dates), 'x2 * %g: panelbrk_test %.15g at %s, not %.15g', ...
           factor, res.statistic, mat2str(res.dates), plainTest.statistic);
    for r = 1:numel(fit.regimes)
      ratio = [fit.regimes(r).coef(2), fit.regimes(r).se(2)] * factor ./ ...
              [plain.regimes(r).coef(2), plain.regimes(r).se(2)];
      assert(all(abs(ratio - 1) < 1e-9), 'x2 * %g: regime %d coefficient or SE off by %g', ...
             factor, r, max(abs(ratio - 1)));
    end
  end

  % W one rounding step from symmetric is symmetric: no warning.
  W = eye(M) + 0.1 * ones(M);
  nudged = W;
  nudged(1, 2) = W(1, 2) * (1 + eps);
  lastwarn('');
  fit = panelbrk_breaks(y, X, T, 'W', nudged);
  [~, id] = lastwarn();
  assert(~strcmp(id, 'panelbrk:notSymmetric'), 'a W one ulp from symmetric warned');
  assert_same_fit(fit, panelbrk_breaks(y, X, T, 'W', W), 1e-12, 'W one ulp from symmetric');
  assert_same_fit(panelbrk_breaks(y, X, T, 'W', sparse(W)), panelbrk_breaks(y, X, T, 'W', W), ...
                  0, 'sparse W');

  % The identity given explicitly is the default; a diagonal W, dense or sparse, is one W.
  assert_same_fit(panelbrk_breaks(y, X, T, 'W', eye(M)), plain, 0, 'W = eye(M)');
  assert_same_fit(panelbrk_breaks(y, X, T, 'W', speye(M)), plain, 0, 'W = speye(M)');
  D = diag(1 + (1:M) / M);
  assert_same_fit(panelbrk_breaks(y, X, T, 'W', sparse(D)), panelbrk_breaks(y, X, T, 'W', D), ...
                  0, 'sparse diagonal W');

  % Dates that make a regime's regressors collinear (x2 constant over periods 1 and 2): the
  % refit warns and names the regime.
  flat = X;
  flat(t <= 2, 2) = 3 + 1e-9 * randn(nnz(t <= 2), 1);
  state = warning('query', 'panelbrk:rankDeficient');
  warning('error', 'panelbrk:rankDeficient');   % the warning, caught as an error
  message = '';
  try
    fit = panelbrk_breaks(y, flat, T, 'Weights', ones(T - 1, 1), 'Dates', [3, 5, 9]);
  catch err
    message = err.message;
  end
  warning(state);
  assert(~isempty(strfind(message, 'nearly collinear within regime 1 (periods 1 to 2)')), ...
         'a singular refit must warn and name its regime: "%s"', message);

  % A response the regressors fit exactly in every period: no change between the periods'
  % fits, so the adaptive weights are all equal rather than infinite.
  fit = panelbrk_breaks(zeros(M * T, 1), X, T);
  assert(isequal(fit.weights, ones(T - 1, 1)), 'zero y: weights %s', mat2str(fit.weights'));

  % More threads than any machine has, or than a module's count holds: the machine's threads,
  % the same fit and test (with its bootstrap) as one thread gives.
  many = panelbrk_breaks(y, X, T, 'Threads', 1e10);
  assert_same_fit(many, panelbrk_breaks(y, X, T, 'Threads', 1), 0, 'Threads 1e10');
  assert(isequal(many.intervals, plain.intervals), 'Threads 1e10: intervals %s, expected %s', ...
         mat2str(many.intervals), mat2str(plain.intervals));
  tested = panelbrk_test(y, X, T, 'Threads', 1e10);
  single = panelbrk_test(y, X, T, 'Threads', 1);
  assert(isequal(tested.statistic, single.statistic) && isequal(tested.pValue, single.pValue), ...
         'Threads 1e10: panelbrk_test gives %g (p %g), one thread %g (p %g)', tested.statistic, ...
         tested.pValue, single.statistic, single.pValue);
end

function assert_same_fit(fit, reference, tolerance, what)
  assert(isequal(fit.breaks, reference.breaks), '%s: breaks %s, expected %s', what, ...
         mat2str(fit.breaks), mat2str(reference.breaks));
  gap = max(max(abs(vertcat(fit.regimes.coef) - vertcat(reference.regimes.coef))));
  gap = max([gap, max(max(abs(vertcat(fit.regimes.se) - vertcat(reference.regimes.se))))]);
  assert(gap <= tolerance, '%s: coefficients or standard errors differ by %g', what, gap);
end
