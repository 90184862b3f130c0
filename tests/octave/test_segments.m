function test_segments()
  % panelbrk_segments through the built module: its optimum for every number of breaks equals an
  % exhaustive search over all partitions, each fitted by plain weighted least squares on the
  % rows (with and without a dense W); the SSRs at given dates and of given partitions equal the
  % same fits; a level shift of y changes no date, and noise-free or constant y buy no break
  % with rounding.
  cases = {
    % label        M  T  K  h  maxBreaks  dense W
    'identity W',  6, 11, 2, 2, 3,        false
    'dense W',     5, 10, 2, 2, 3,        true
    'h = 3, K = 3', 7, 12, 3, 3, 2,        true
  };
  for c = 1:size(cases, 1)
    [label, M, T, K, h, maxBreaks, dense] = cases{c, :};
    randn('state', c);
    X = [ones(M * T, 1), randn(M * T, K - 1)];
    t = repmat((1:T)', M, 1);
    y = X * ones(K, 1) + (t >= 5) .* X(:, 2) + 0.5 * randn(M * T, 1);
    W = [];
    if dense
      B = randn(M);
      W = B * B' / M + eye(M);
    end
    res = panelbrk_segments(y, X, W, T, maxBreaks, h);
    for m = 0:maxBreaks
      [ssr, dates] = exhaustive_partition(y, X, W, M, T, m, h);
      assert(abs(res.ssr(m + 1) - ssr) <= 1e-10 * ssr, '%s, m = %d: SSR %.15g, exhaustive %.15g', ...
             label, m, res.ssr(m + 1), ssr);
      assert(isequal(res.dates(m + 1, 1:m), dates), '%s, m = %d: dates %s, exhaustive %s', ...
             label, m, mat2str(res.dates(m + 1, 1:m)), mat2str(dates));
    end
    % At given dates and for given partitions (regimes of one period allowed there).
    dates = res.dates(end, 1:maxBreaks);
    indicators = zeros(T - 1, 2);
    indicators([3, 4], 1) = 1;
    at = panelbrk_segments(y, X, W, T, 0, h, 'Dates', dates, 'Partitions', indicators);
    % The moments of the first call serve the second: the same results to the bit.
    assert(isequal(panelbrk_segments(y, X, W, T, 0, h, 'Dates', dates, 'Partitions', indicators, ...
                                     'Moments', res.moments), at), '%s: with Moments', label);
    assert(abs(at.datesSsr - res.ssr(end)) <= 1e-12 * at.datesSsr, '%s: SSR at the optimum''s dates', label);
    assert(abs(sum(at.segmentSsr) - at.datesSsr) <= 1e-12 * at.datesSsr);
    assert(abs(at.partitionSsr(1) - least_squares_ssr(y, X, W, M, T, [4, 5])) <= 1e-10 * at.partitionSsr(1));
    assert(abs(at.partitionSsr(2) - least_squares_ssr(y, X, W, M, T, [])) <= 1e-10 * at.partitionSsr(2));
    % Each period's own fit.
    for p = [1, T]
      rows = t == p;
      assert(max(abs(at.unpenalised(p, :)' - X(rows, :) \ y(rows))) < 1e-10 || dense);
    end
  end

  % Rounding: the panel of the report that found breaks following it.
  [y, X, M, T, ~, ~, y0] = report_panel();
  base = panelbrk_segments(y, X, [], T, 4, 2);
  assert(isequal(base.dates(3, 1:2), [5 9]));
  for shift = [1e7, 1e9]
    shifted = panelbrk_segments(y + shift, X, [], T, 4, 2);
    assert(isequal(padding_as_zero(shifted.dates), padding_as_zero(base.dates)), 'y + %g moves the dates', shift);
    assert(max(abs(shifted.ssr - base.ssr) ./ base.ssr) < 1e-5, 'y + %g changes the SSRs', shift);
  end
  exact = panelbrk_segments(y0, X, [], T, 4, 2);
  assert(isequal(exact.dates(3, 1:2), [5 9]));
  assert(exact.ssr(2) > 1e6 * exact.tieTolerance && all(exact.ssr(3:end) <= exact.tieTolerance), ...
         'noise-free data: beyond the true breaks every SSR must be rounding');
  flat = panelbrk_segments(3.7 * ones(M * T, 1), X, [], T, 4, 2);
  assert(all(flat.ssr <= flat.tieTolerance), 'constant y: every SSR must be rounding');

  % With penalties the search stops at the m the criterion needs: a long panel with three
  % breaks searches a few rows, each the full search's to the bit, and its least criterion is
  % the least over every m (on one thread and on several).
  M = 10;
  T = 240;
  randn('state', 9);
  X = [ones(M * T, 1), randn(M * T, 1)];
  t = repmat((1:T)', M, 1);
  y = X * [1; 1] + 0.6 * ((t > 60) + (t > 120) - (t > 180)) .* X(:, 2) + randn(M * T, 1);
  every = panelbrk_segments(y, X, [], T, T / 2 - 1, 2);
  penalties = (2 * (1:T / 2)' + (0:T / 2 - 1)') * log(M * T);
  full = M * T * log(max(every.ssr, every.tieTolerance)) + penalties;
  [~, best] = min(full);
  for threads = [1, 3]
    seg = panelbrk_segments(y, X, [], T, 1, 2, 'Penalties', penalties, 'Threads', threads);
    searched = find(isnan(seg.ssr), 1) - 1;
    assert(~isempty(searched) && searched <= 8, '%d threads: %d rows searched', threads, searched);
    assert(all(isnan(seg.ssr(searched + 1:end))));
    assert(isequal(seg.ssr(1:searched), every.ssr(1:searched)), '%d threads: SSRs', threads);
    assert(isequaln(seg.dates(1:searched, :), every.dates(1:searched, 1:size(seg.dates, 2))), ...
           '%d threads: dates', threads);
    [~, chosen] = min(M * T * log(max(seg.ssr(1:searched), seg.tieTolerance)) + penalties(1:searched));
    assert(chosen == best, '%d threads: chose %d breaks, the least criterion has %d', threads, ...
           chosen - 1, best - 1);
  end
  printf('panelbrk_segments matches the exhaustive search\n');
end

% The dates table with its padding made comparable.
function dates = padding_as_zero(dates)
  dates(isnan(dates)) = 0;
end
