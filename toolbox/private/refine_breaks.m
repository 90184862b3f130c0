function [breaks, cache] = refine_breaks(tables, breaks, criterion, minRegimeLength, cache)
  % The second step of the selection: merges regimes shorter than minRegimeLength, drops breaks
  % while that lowers the criterion, adds breaks while that lowers it, then moves each break to
  % the period between its neighbours with the smallest weighted SSR, pass after pass until no
  % break moves; and again from the top until the breaks stay put. Every change after the
  % merging lowers the criterion strictly, so this ends.
  % cache holds the segment fits known so far (see partition_ssr).
  T = tables.T;
  while true
    before = breaks;
    while any(diff([1, breaks, T + 1]) < minRegimeLength)
      lengths = diff([1, breaks, T + 1]);
      nextToShort = find(lengths(1:end - 1) < minRegimeLength | lengths(2:end) < minRegimeLength);
      [breaks, ~, cache] = best_removal(tables, breaks, nextToShort, criterion, cache);
    end
    [current, cache] = score(tables, breaks, criterion, cache);
    while ~isempty(breaks)
      [candidate, value, cache] = best_removal(tables, breaks, 1:numel(breaks), criterion, cache);
      if ~(value < current)
        break;
      end
      breaks = candidate;
      current = value;
    end
    while true
      [candidate, value, cache] = best_addition(tables, breaks, criterion, minRegimeLength, cache);
      if ~(value < current)
        break;
      end
      breaks = candidate;
      current = value;
    end
    [breaks, cache] = move_breaks(tables, breaks, minRegimeLength, cache);
    if isequal(breaks, before)
      return;
    end
  end
end

% Removes the one break among breaks(which) whose removal gives the lowest criterion.
function [breaks, value, cache] = best_removal(tables, breaks, which, criterion, cache)
  values = zeros(size(which));
  for n = 1:numel(which)
    [values(n), cache] = score(tables, breaks([1:which(n) - 1, which(n) + 1:end]), criterion, cache);
  end
  [value, best] = min(values);
  breaks(which(best)) = [];
end

% Adds the one break, among the periods that leave every regime long enough, that gives the
% lowest criterion (value Inf when there is none).
function [breaks, value, cache] = best_addition(tables, breaks, criterion, minRegimeLength, cache)
  value = Inf;
  best = [];
  for p = setdiff(2:tables.T, breaks)
    trial = sort([breaks, p]);
    if all(diff([1, trial, tables.T + 1]) >= minRegimeLength)
      [trialValue, cache] = score(tables, trial, criterion, cache);
      if trialValue < value
        value = trialValue;
        best = trial;
      end
    end
  end
  if ~isempty(best)
    breaks = best;
  end
end

function [breaks, cache] = move_breaks(tables, breaks, minRegimeLength, cache)
  T = tables.T;
  moved = true;
  while moved
    moved = false;
    for j = 1:numel(breaks)
      bounds = [1, breaks, T + 1];
      positions = bounds(j) + minRegimeLength:bounds(j + 2) - minRegimeLength;
      ssr = zeros(size(positions));
      for n = 1:numel(positions)
        trial = breaks;
        trial(j) = positions(n);
        [ssr(n), cache] = partition_ssr(tables, trial, cache);
      end
      [current, cache] = partition_ssr(tables, breaks, cache);
      [lowest, best] = min(ssr);
      if lowest < current
        breaks(j) = positions(best);
        moved = true;
      end
    end
  end
end

function [value, cache] = score(tables, breaks, criterion, cache)
  [ssr, cache] = partition_ssr(tables, breaks, cache);
  value = information_criterion(criterion, ssr, numel(breaks), tables);
end
