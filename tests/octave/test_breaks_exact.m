function test_breaks_exact()
  % Without unit effects panelbrk_breaks reaches the exact optimum: fit.byNumBreaks holds, for
  % every m, the least SSR of an exhaustive search over all partitions with m breaks (plain
  % weighted least squares on the explicit design), 'NumBreaks' gives that partition, the
  % default selection the lowest criterion over every m, and 'Dates' the refit at the dates.
  % Rounding never buys a break: noise-free data keep their true breaks, a level shift of y
  % changes nothing, constant y has none.
  cases = {
    % label        M  T   W        criterion
    'identity W',  8, 10, [],      'bic'
    'dense W',     6, 9,  'dense', 'lwz'
  };
  for c = 1:size(cases, 1)
    [label, M, T, weights, criterion] = cases{c, :};
    randn('state', 10 + c);
    X = [ones(M * T, 1), randn(M * T, 1)];
    t = repmat((1:T)', M, 1);
    y = X * [1; 1] + 0.6 * (t >= 4) .* X(:, 2) + 0.4 * randn(M * T, 1);
    W = [];
    if strcmp(weights, 'dense')
      B = randn(M);
      W = B * B' / M + eye(M);
    end
    fit = panelbrk_breaks(y, X, T, 'W', W, 'Criterion', criterion);
    table = fit.byNumBreaks;
    mostBreaks = floor(T / 2) - 1;
    assert(isequal(table.numBreaks', 0:numel(table.ssr) - 1) && fit.exact, '%s: table', label);
    for m = 0:numel(table.ssr) - 1
      [ssr, dates] = exhaustive_partition(y, X, W, M, T, m, 2);
      assert(abs(table.ssr(m + 1) - ssr) <= 1e-9 * ssr, '%s, m = %d: SSR %.15g, exhaustive %.15g', ...
             label, m, table.ssr(m + 1), ssr);
      assert(isequal(table.dates{m + 1}, dates), '%s, m = %d: dates', label, m);
      fixed = panelbrk_breaks(y, X, T, 'W', W, 'NumBreaks', m);
      assert(isequal(fixed.breaks, dates) && strcmp(fixed.selection, 'numBreaks'), ...
             '%s: NumBreaks %d gives %s, exhaustive %s', label, m, mat2str(fixed.breaks), mat2str(dates));
      assert(abs(fixed.ssr - ssr) <= 1e-9 * ssr, '%s: the refit at NumBreaks %d', label, m);
    end
    % The selection: the lowest criterion over every m the panel allows.
    values = Inf(mostBreaks + 1, 1);
    datesByM = cell(mostBreaks + 1, 1);
    for m = 0:mostBreaks
      [ssr, datesByM{m + 1}] = exhaustive_partition(y, X, W, M, T, m, 2);
      values(m + 1) = criterion_value(criterion, ssr, m, M, T, 2);
    end
    [~, best] = min(values);
    assert(isequal(fit.breaks, datesByM{best}), '%s: selected %s, exhaustive optimum %s', ...
           label, mat2str(fit.breaks), mat2str(datesByM{best}));
    assert(abs(fit.criterion - values(best)) <= 1e-8 * abs(values(best)), '%s: criterion', label);
    % At given dates.
    at = panelbrk_breaks(y, X, T, 'W', W, 'Dates', [3 7], 'Criterion', criterion);
    assert(isequal(at.breaks, [3 7]) && strcmp(at.selection, 'dates'));
    ssr = least_squares_ssr(y, X, W, M, T, [3 7]);
    assert(abs(at.ssr - ssr) <= 1e-10 * ssr, '%s: SSR at given dates', label);
    assert(abs(at.criterion - criterion_value(criterion, ssr, 2, M, T, 2)) <= 1e-8 * abs(at.criterion));
  end

  % The panel of the report that found breaks following rounding (three regimes, breaks at 5, 9).
  [y, X, M, T, ~, ~, y0] = report_panel();
  base = panelbrk_breaks(y, X, T);
  assert(isequal(base.breaks, [5 9]), 'noisy data: breaks %s', mat2str(base.breaks));
  exact = panelbrk_breaks(y0, X, T);
  assert(isequal(exact.breaks, [5 9]), 'noise-free data: breaks %s, expected [5 9]', mat2str(exact.breaks));
  for shift = [1e7, 1e9]
    shifted = panelbrk_breaks(y + shift, X, T);
    assert(isequal(shifted.breaks, base.breaks), 'y + %g: breaks %s, expected %s', shift, ...
           mat2str(shifted.breaks), mat2str(base.breaks));
    % The lasso path is solved as well as without the shift (the intercept absorbs it).
    assert(all(shifted.convergence.converged), 'y + %g: %d lambdas of the path not converged', ...
           shift, nnz(~shifted.convergence.converged));
  end
  flat = panelbrk_breaks(3.7 * ones(M * T, 1), X, T);
  assert(isempty(flat.breaks), 'constant y: breaks %s', mat2str(flat.breaks));

  % With unit effects the table is proven too (test_breaks_effects_search against the
  % exhaustive search).
  a = kron(randn(M, 1), ones(T, 1));
  effects = panelbrk_breaks(y + a, X(:, 2), T, 'UnitEffects', true, 'NumBreaks', 2);
  assert(effects.exact && all(effects.byNumBreaks.exact) && numel(effects.breaks) == 2 && ...
         numel(effects.byNumBreaks.ssr) >= 3);
  printf('panelbrk_breaks reaches the exhaustive optimum\n');
end

% The criterion of panelbrk_breaks' help: N*log(SSR/N) + p*log(N) or
% N*log(SSR/(N-p)) + p*0.299*log(N)^2.1, p = K*(m+1) + m.
function value = criterion_value(name, ssr, m, M, T, K)
  N = M * T;
  p = K * (m + 1) + m;
  if strcmp(name, 'bic')
    value = N * log(ssr / N) + p * log(N);
  else
    value = N * log(ssr / (N - p)) + p * 0.299 * log(N) ^ 2.1;
  end
end
