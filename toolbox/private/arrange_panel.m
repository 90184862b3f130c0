function panel = arrange_panel(y, X, T, units, periods, missing)
  % Checks the shapes of y and X and returns the panel stacked unit by unit: panel.y (M*T x 1),
  % panel.X (M*T x K), M, T, unitLabels and periodLabels (cell arrays of strings, in the order
  % of the stacked panel) and periodValues (the periods as numbers, for plots). With T empty,
  % units and periods identify every row; the rows are sorted by unit, then period, and
  % (unit, period) pairs may be missing. Units are taken in sorted order of their identifiers;
  % periods in time order, as period_order defines it.
  %
  % panel.observed (M x T logical) marks the pairs observed and panel.N counts them. The rows
  % of the pairs not observed hold zeros in y and X: a zero row adds nothing to any period's
  % X_t'*W*X_t, X_t'*W*y_t or y_t'*W*y_t, so every weighted sum then runs over the observed
  % units alone (with their weights W(obs, obs)). missing is 'error' or 'omit': with 'omit',
  % the rows with a NaN in y or X are dropped (their pairs become missing) and panel.omitted
  % says which: count, rows (of the data as given), units and periods (labels).
  % panel.rowPeriods (N x 1) is the period index (1..T) of each row as given, NaN where omitted.
  if ~isnumeric(y) && ~islogical(y) || ~isreal(y) || ~isvector(y) && ~isempty(y)
    error('panelbrk:badResponse', 'y must be a real numeric vector (one response per row of X).');
  end
  if ~isnumeric(X) && ~islogical(X) || ~isreal(X) || ndims(X) > 2
    error('panelbrk:badRegressors', 'X must be a real numeric matrix with one row per observation.');
  end
  y = double(y(:));
  X = double(full(X));
  y = full(y);
  N = numel(y);
  if N == 0
    error('panelbrk:badResponse', 'y is empty: give one response per observation.');
  end
  if size(X, 2) == 0
    error('panelbrk:badRegressors', ['X has no columns: give at least one regressor (a column ', ...
          'of ones for a model with only an intercept).']);
  end
  if size(X, 1) ~= N
    error('panelbrk:sizeMismatch', ...
          'X has %d rows but y has %d elements: give one row of X per response.', size(X, 1), N);
  end

  if isempty(T)
    [unitIndex, unitLabels] = identifiers(units, 'Units', N);
    [periodIndex, periodLabels, periodValues] = identifiers(periods, 'Periods', N);
    periodsAsText = iscell(periods) || isa(periods, 'string');
    [periodIndex, periodLabels, periodValues] = period_order(periodIndex, periodLabels, ...
                                                             periodValues, periodsAsText);
    M = numel(unitLabels);
    T = numel(periodLabels);
    % The row of each (period, unit) pair; a pair given twice is named by its first two rows.
    pair = periodIndex + T * (unitIndex - 1);
    [sortedPairs, byPair] = sort(pair);
    twice = find(diff(sortedPairs) == 0, 1);
    if ~isempty(twice)
      rows = sort(byPair(sortedPairs == sortedPairs(twice)));
      n = rows(2);
      error('panelbrk:duplicateObservation', ...
            ['Unit %s has two rows for period %s (rows %d and %d): keep one observation per ', ...
             '(unit, period) pair.'], unitLabels{unitIndex(n)}, periodLabels{periodIndex(n)}, rows(1), n);
    end
    rowOf = zeros(T, M);
    rowOf(pair) = 1:N;
    check_first_appearance(rowOf, periodLabels, unitLabels, periodsAsText);
  else
    if ~isnumeric(T) || ~isscalar(T) || ~isreal(T) || T ~= round(T) || T < 1
      error('panelbrk:badPeriods', 'T must be a positive whole number: the number of periods.');
    end
    T = double(T);
    if mod(N, T) ~= 0
      error('panelbrk:sizeMismatch', ...
            ['y has %d elements, not a multiple of T = %d: stack a balanced panel unit by unit, ', ...
             'or pass ''Units'' and ''Periods''.'], N, T);
    end
    M = N / T;
    unitLabels = number_labels(M);
    periodLabels = number_labels(T);
    periodValues = (1:T)';
    rowOf = reshape(1:N, T, M);
    periodIndex = repmat((1:T)', M, 1);
  end

  % The rows dropped as missing leave their pairs unobserved; then every pair not observed gets
  % a zero row.
  omitted = struct('count', 0, 'rows', zeros(0, 1), 'units', {cell(0, 1)}, ...
                   'periods', {cell(0, 1)});
  omittedPeriods = zeros(0, 1);
  if strcmp(missing, 'omit')
    dropped = find(isnan(y) | any(isnan(X), 2));
    [pairPeriod, pairUnit] = find(ismember(rowOf, dropped));
    pairs = sub2ind([T, M], pairPeriod, pairUnit);
    [omitted.rows, byRow] = sort(rowOf(pairs));
    rowOf(pairs) = 0;
    omitted.count = numel(dropped);
    omitted.units = unitLabels(pairUnit(byRow));
    omitted.periods = periodLabels(pairPeriod(byRow));
    omittedPeriods = pairPeriod(byRow);
    if numel(dropped) == N
      refuse_all_missing(y, X);
    end
  end
  observedRows = rowOf(:) ~= 0;
  order = rowOf(observedRows);
  if M * T == N && isequal(order, (1:N)')
    % Stacked as given (a balanced panel in order): no copy.
    yAll = y;
    XAll = X;
  else
    yAll = zeros(M * T, 1);
    XAll = zeros(M * T, size(X, 2));
    yAll(observedRows) = y(order);
    XAll(observedRows, :) = X(order, :);
  end
  panel = struct('y', yAll, 'X', XAll, 'M', M, 'T', T);
  panel.observed = reshape(observedRows, T, M)';
  panel.N = nnz(observedRows);
  panel.unitLabels = unitLabels;
  panel.periodLabels = periodLabels;
  panel.periodValues = periodValues;
  panel.omitted = omitted;
  panel.omittedPeriods = omittedPeriods;   % their periods' indices, for new period labels
  panel.rowPeriods = double(periodIndex(:));
  panel.rowPeriods(omitted.rows) = NaN;
end

% 'Missing', 'omit' dropped every row: says which of y and X's columns are NaN throughout, or
% else that the NaN are spread over them.
function refuse_all_missing(y, X)
  whole = find(all(isnan(X), 1));
  if all(isnan(y))
    what = 'y is NaN throughout';
  elseif ~isempty(whole)
    what = sprintf('column %d of X is NaN throughout: drop it', whole(1));
  else
    what = 'the NaN are spread over y and the columns of X: fill some of them';
  end
  error('panelbrk:tooFewObservations', ['''Missing'', ''omit'' dropped every row (each has a ', ...
        'NaN in y or X), so nothing is left to estimate: %s.'], what);
end

% Sorted distinct identifiers, as strings and as numbers for plotting (1, 2, ... for strings),
% and the index of each row's identifier among them.
function [index, labels, values] = identifiers(ids, name, N)
  if isa(ids, 'string')
    ids = cellstr(ids);
  end
  if ~iscellstr(ids) && ~((isnumeric(ids) || islogical(ids)) && isreal(ids))
    error('panelbrk:badIdentifier', ['''%s'' must be a numeric vector or a cell array of strings ', ...
          '(one identifier per row of X); it was given as a %s.'], name, class(ids));
  end
  if numel(ids) ~= N
    error('panelbrk:sizeMismatch', '''%s'' has %d elements; give one per row of X (%d).', ...
          name, numel(ids), N);
  end
  if iscellstr(ids)
    [distinct, ~, index] = unique(ids(:));
    labels = distinct;
    values = (1:numel(distinct))';
  elseif (isnumeric(ids) || islogical(ids)) && isreal(ids)
    ids = double(ids(:));
    bad = find(~isfinite(ids), 1);
    if ~isempty(bad)
      error('panelbrk:badIdentifier', '''%s'' has a NaN or Inf at row %d: give every row an identifier.', ...
            name, bad);
    end
    [distinct, ~, index] = unique(ids);
    labels = arrayfun(@(v) sprintf('%g', v), distinct, 'UniformOutput', false);
    values = distinct;
  end
  index = index(:);
end

% Periods given as text are put in time order: by their numeric values when every label is a
% number ('1', '2', ..., '10'; two labels of one value, such as '1' and '01', are refused), else
% in the order in which they first appear in the rows (check_first_appearance then refuses rows
% whose units list the periods in different orders, for which that order is ambiguous). Numeric
% periods are sorted already.
function [index, labels, values] = period_order(index, labels, values, asText)
  if ~asText
    return;
  end
  numbers = str2double(labels);
  if all(isfinite(numbers))
    [distinctValues, first] = unique(numbers);
    if numel(distinctValues) < numel(numbers)
      same = setdiff(1:numel(numbers), first);
      twin = find(numbers == numbers(same(1)) & (1:numel(numbers))' ~= same(1), 1);
      error('panelbrk:badIdentifier', ['''Periods'' has ''%s'' and ''%s'', the same number ', ...
            'written two ways: write each period one way.'], labels{twin}, labels{same(1)});
    end
    [values, order] = sort(numbers);
  else
    [~, firstRow] = unique(index, 'first');
    [~, order] = sort(firstRow);
    values = (1:numel(labels))';
  end
  position(order) = 1:numel(order);
  index = position(index);
  index = index(:);
  labels = labels(order);
end

function check_first_appearance(rowOf, periodLabels, unitLabels, asText)
  if ~asText || all(isfinite(str2double(periodLabels)))
    return;
  end
  % A unit's rows (0 for a missing pair) must increase over its observed periods.
  latestEarlier = [zeros(1, size(rowOf, 2)); cummax(rowOf(1:end - 1, :), 1)];
  [t, i] = find(rowOf > 0 & rowOf < latestEarlier, 1);
  if ~isempty(t)
    earlier = find(rowOf(:, i) == latestEarlier(t, i), 1);
    error('panelbrk:badIdentifier', ['''Periods'' are text, so their order is that of their ', ...
          'first rows, but unit %s lists period %s before %s: sort the rows by time within ', ...
          'each unit, or give ''Periods'' as numbers.'], unitLabels{i}, periodLabels{t}, ...
          periodLabels{earlier});
  end
end

% The labels '1', '2', ..., 'n' as a cell column, from one formatted string.
function labels = number_labels(n)
  % One sprintf cut at each number's digit count: no per-label call, no splitting pass.
  if n == 0
    labels = cell(0, 1);
    return;
  end
  values = 1:n;
  digits = ones(1, n);
  for power = 10 .^ (1:15)
    digits = digits + (values >= power);
  end
  labels = mat2cell(sprintf('%d', values), 1, digits)';
end
