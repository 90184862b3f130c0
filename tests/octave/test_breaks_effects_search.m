function test_breaks_effects_search()
  % With one set of unit effects shared by all regimes, fit.byNumBreaks holds the least SSR of
  % every m with its proof (fit.exact): against an exhaustive search over partitions, each
  % refitted by least squares with explicit dummies (restricted_fit), for unit effects alone, with
  % a W, two-way, unbalanced and with 'Constant'; the chosen fit is its own row and 'NumBreaks',
  % m returns that row.
  issue_design();
  model_cases();
  summary_of_an_open_proof();
  same_fit_on_any_threads();
  printf('the unit-effects table is the exhaustive optimum of every m\n');
end

% The simulated design where the search of the data demeaned within units fell short (m = 3:
% 214.1219 at [10 13 15] where [3 10 14] gives 211.0645), and more seeds of it.
function issue_design()
  for seed = [8, 1, 2, 3, 4, 5]
    randn('state', seed);
    M = 15;
    T = 16;
    a = randn(M, 1);
    t = repmat((1:T)', M, 1);
    u = kron((1:M)', ones(T, 1));
    X = [randn(M * T, 1) + a(u), randn(M * T, 1)];
    y = a(u) + X(:, 1) .* (1 + 0.25 * (t >= 6)) + X(:, 2) .* (1 - 0.25 * (t >= 11)) + randn(M * T, 1);
    fit = panelbrk_breaks(y, X, T, 'UnitEffects', true, 'Test', false);
    label = sprintf('seed %d', seed);
    ms = 1:4;
    if seed == 8
      ms = 0:numel(fit.byNumBreaks.ssr) - 1;
      assert(isequal(fit.byNumBreaks.dates{4}, [3 10 14]) && ...
             abs(fit.byNumBreaks.ssr(4) - 211.0645) < 5e-5, '%s: m = 3 row %s', label, ...
             mat2str(fit.byNumBreaks.dates{4}));
    end
    check_table(fit, y, X, [], T, true(M, T), 'unit', false(1, 2), ms, label);
  end
end

function model_cases()
  M = 8;
  T = 10;
  %        label                    W           effects   unbalanced  constant
  cases = {'diagonal W, unbalanced', 'diagonal', 'unit',   true,       [false false]
           'dense W',                'dense',    'unit',   false,      [false false]
           'two-way',                'none',     'twoway', false,      [false false]
           'two-way, unbalanced',    'none',     'twoway', true,       [false false]
           'Constant',               'none',     'unit',   true,       [true false]
           'two-way, Constant',      'diagonal', 'twoway', false,      [false true]};
  for c = 1:rows(cases)
    [label, weights, effects, unbalanced, constant] = cases{c, :};
    randn('state', 40 + c);
    rand('state', 40 + c);
    a = 2 * randn(M, 1);
    t = repmat((1:T)', M, 1);
    u = kron((1:M)', ones(T, 1));
    X = [randn(M * T, 1) + a(u), randn(M * T, 1)];
    y = a(u) + X(:, 1) .* (1 + 0.6 * (t >= 4)) + X(:, 2) .* (1 - 0.6 * (t >= 8)) + ...
        0.3 * t + randn(M * T, 1);
    W = [];
    if strcmp(weights, 'diagonal')
      W = diag(0.5 + rand(M, 1));
    elseif strcmp(weights, 'dense')
      A = randn(M);
      W = A * A' / M + eye(M);
    end
    observed = true(M, T);
    if unbalanced
      observed = rand(M, T) > 0.15;
      observed(:, 1) = true;
    end
    keep = reshape(observed', [], 1);
    % The search's table is what is checked here: no fit.test ('Test', false).
    args = {'Units', u(keep), 'Periods', t(keep), 'W', W, 'UnitEffects', true, ...
            'TimeEffects', strcmp(effects, 'twoway'), 'Test', false};
    if any(constant)
      args = [args, {'Constant', find(constant)}];
    end
    fit = panelbrk_breaks(y(keep), X(keep, :), args{:});
    check_table(fit, y, X, W, T, observed, effects, constant, 0:min(3, numel(fit.byNumBreaks.ssr) - 1), label);
    % 'NumBreaks', m returns the table's row.
    m = 2;
    chosen = panelbrk_breaks(y(keep), X(keep, :), args{:}, 'NumBreaks', m);
    assert(isequal(chosen.breaks, fit.byNumBreaks.dates{m + 1}), '%s: NumBreaks %d gave %s, the row %s', ...
           label, m, mat2str(chosen.breaks), mat2str(fit.byNumBreaks.dates{m + 1}));
    assert(abs(chosen.ssr - fit.byNumBreaks.ssr(m + 1)) <= 1e-9 * chosen.ssr, '%s: NumBreaks SSR', label);
  end
end

% Every row m in ms against the exhaustive search; the proofs; the chosen fit is its row.
function check_table(fit, y, X, W, T, observed, effects, constant, ms, label)
  M = size(observed, 1);
  table = fit.byNumBreaks;
  h = fit.minRegimeLength;
  assert(fit.exact && all(table.exact), '%s: proofs not closed', label);
  assert(all(table.lowerBound <= table.ssr * (1 + 1e-12)), '%s: a lower bound above its SSR', label);
  for m = ms
    ssrOf = @(dates) restricted_ssr(y, X, W, M, T, [1, dates], constant, observed, effects);
    [best, bestDates] = least_ssr_partition(ssrOf, T, m, h);
    assert(abs(table.ssr(m + 1) - best) <= 1e-9 * best, '%s, m = %d: SSR %.10g, exhaustive %.10g', ...
           label, m, table.ssr(m + 1), best);
    assert(isequal(table.dates{m + 1}, bestDates), '%s, m = %d: dates %s, exhaustive %s', label, m, ...
           mat2str(table.dates{m + 1}), mat2str(bestDates));
  end
  row = numel(fit.breaks) + 1;
  assert(isequal(fit.breaks, table.dates{row}), '%s: the chosen breaks are not their row', label);
  assert(abs(fit.ssr - table.ssr(row)) <= 1e-9 * fit.ssr, '%s: the chosen SSR %.10g, its row %.10g', ...
         label, fit.ssr, table.ssr(row));
  [~, lowest] = min(table.(fit.criterionName));
  assert(lowest == row, '%s: the chosen m is not the criterion''s least in the table', label);
end

% Where a budget ended a proof the summary marks the row and states the gap; a proven table says
% so in one line.
function summary_of_an_open_proof()
  randn('state', 8);
  M = 15;
  T = 16;
  a = randn(M, 1);
  u = kron((1:M)', ones(T, 1));
  X = [randn(M * T, 1) + a(u), randn(M * T, 1)];
  y = a(u) + X * [1; 1] + randn(M * T, 1);
  fit = panelbrk_breaks(y, X, T, 'UnitEffects', true);
  text = evalc('panelbrk_summary(fit)');
  assert(~isempty(strfind(text, 'every row proven the least')), 'proven table: %s', text);
  open = fit;
  open.byNumBreaks.exact(4) = false;
  open.byNumBreaks.lowerBound(4) = open.byNumBreaks.ssr(4) - 1;
  open.exact = false;
  text = evalc('panelbrk_summary(open)');
  assert(~isempty(strfind(text, 'no proof for m = 3')) && ~isempty(strfind(text, '* the best found where')), ...
         'open proof: %s', text);
  assert(~isempty(regexp(text, sprintf('\\n +3 +%.6g\\*', open.byNumBreaks.ssr(4)), 'once')), ...
         'the open row is not marked: %s', text);
end

% A panel whose segment fits are worth several threads: the same fit on one and on four.
function same_fit_on_any_threads()
  randn('state', 9);
  M = 3000;
  T = 30;
  a = randn(M, 1);
  t = repmat((1:T)', M, 1);
  u = kron((1:M)', ones(T, 1));
  X = [randn(M * T, 1) + a(u), randn(M * T, 1)];
  y = a(u) + X(:, 1) .* (1 + 0.1 * (t >= 11)) + X(:, 2) .* (1 - 0.1 * (t >= 21)) + randn(M * T, 1);
  % The search's threads are what is checked here (the test's draws: test_break_test_effects).
  one = panelbrk_breaks(y, X, T, 'UnitEffects', true, 'Threads', 1, 'Test', false);
  four = panelbrk_breaks(y, X, T, 'UnitEffects', true, 'Threads', 4, 'Test', false);
  assert(isequaln(one, four), 'four threads give another fit than one');
  assert(one.exact, 'the proofs did not close');
end

