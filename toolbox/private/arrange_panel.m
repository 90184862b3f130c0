function panel = arrange_panel(y, X, T, units, periods)
  % Checks the shapes of y and X and returns the panel stacked unit by unit: panel.y (M*T x 1),
  % panel.X (M*T x K), M, T, unitLabels and periodLabels (cell arrays of strings, in the order
  % of the stacked panel) and periodValues (the periods as numbers, for plots). With T empty,
  % units and periods identify every row; the rows are sorted by unit, then period, and the
  % panel must be balanced.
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
  if size(X, 1) ~= N
    error('panelbrk:sizeMismatch', ...
          'X has %d rows but y has %d elements: give one row of X per response.', size(X, 1), N);
  end

  if isempty(T)
    [unitIndex, unitLabels] = identifiers(units, 'Units', N);
    [periodIndex, periodLabels, periodValues] = identifiers(periods, 'Periods', N);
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
    missing = find(rowOf == 0, 1);
    if ~isempty(missing)
      [t, i] = ind2sub([T, M], missing);
      error('panelbrk:unbalancedPanel', ...
            ['Unit %s has no row for period %s (%d of the %d (unit, period) pairs are missing): ', ...
             'the panel must be balanced; drop the units or periods with gaps, or fill them.'], ...
            unitLabels{i}, periodLabels{t}, nnz(rowOf == 0), M * T);
    end
    order = rowOf(:);
    y = y(order);
    X = X(order, :);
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
    unitLabels = arrayfun(@(i) sprintf('%d', i), (1:M)', 'UniformOutput', false);
    periodLabels = arrayfun(@(t) sprintf('%d', t), (1:T)', 'UniformOutput', false);
    periodValues = (1:T)';
  end
  panel = struct('y', y, 'X', X, 'M', M, 'T', T);
  panel.unitLabels = unitLabels;
  panel.periodLabels = periodLabels;
  panel.periodValues = periodValues;
end

% Sorted distinct identifiers, as strings and as numbers for plotting (1, 2, ... for strings),
% and the index of each row's identifier among them.
function [index, labels, values] = identifiers(ids, name, N)
  if isa(ids, 'string')
    ids = cellstr(ids);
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
  else
    error('panelbrk:badIdentifier', '''%s'' must be a numeric vector or a cell array of strings.', name);
  end
  index = index(:);
end
