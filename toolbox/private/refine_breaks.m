function breaks = refine_breaks(tables, breaks, criterion, minRegimeLength, fixedCount)
  % The exact-effects search (unit effects, tables from period_tables): merges regimes shorter
  % than minRegimeLength, drops breaks while that lowers the criterion, adds breaks while that
  % lowers it, then moves each break to the period between its neighbours with the smallest
  % weighted SSR (regime_ssr, the unit effects estimated exactly with every partition), pass
  % after pass until no break moves; and again from the top until the breaks stay put. Every
  % change after the merging lowers the criterion strictly, so this ends. With fixedCount true
  % only the moves run: the best partition found with numel(breaks) breaks. tables.ssrFloor is
  % the rounding level of the SSRs (see information_criterion).
  T = tables.T;
  if nargin > 4 && fixedCount
    breaks = move_breaks(tables, breaks, minRegimeLength);
    return;
  end
  while true
    before = breaks;
    while any(diff([1, breaks, T + 1]) < minRegimeLength)
      lengths = diff([1, breaks, T + 1]);
      nextToShort = find(lengths(1:end - 1) < minRegimeLength | lengths(2:end) < minRegimeLength);
      breaks = best_removal(tables, breaks, nextToShort, criterion);
    end
    current = score(tables, breaks, criterion);
    while ~isempty(breaks)
      [candidate, value] = best_removal(tables, breaks, 1:numel(breaks), criterion);
      if ~(value < current)
        break;
      end
      breaks = candidate;
      current = value;
    end
    while true
      [candidate, value] = best_addition(tables, breaks, criterion, minRegimeLength);
      if ~(value < current)
        break;
      end
      breaks = candidate;
      current = value;
    end
    breaks = move_breaks(tables, breaks, minRegimeLength);
    if isequal(breaks, before)
      return;
    end
  end
end

% Removes the one break among breaks(which) whose removal gives the lowest criterion.
function [breaks, value] = best_removal(tables, breaks, which, criterion)
  values = zeros(size(which));
  for n = 1:numel(which)
    values(n) = score(tables, breaks([1:which(n) - 1, which(n) + 1:end]), criterion);
  end
  [value, best] = min(values);
  breaks(which(best)) = [];
end

% Adds the one break, among the periods that leave every regime long enough, that gives the
% lowest criterion (value Inf when there is none).
function [breaks, value] = best_addition(tables, breaks, criterion, minRegimeLength)
  value = Inf;
  best = [];
  for p = setdiff(2:tables.T, breaks)
    trial = sort([breaks, p]);
    if all(diff([1, trial, tables.T + 1]) >= minRegimeLength)
      trialValue = score(tables, trial, criterion);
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

function breaks = move_breaks(tables, breaks, minRegimeLength)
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
        ssr(n) = regime_ssr(tables, [1, trial]);
      end
      current = regime_ssr(tables, [1, breaks]);
      [lowest, best] = min(ssr);
      % SSR differences at the rounding level (tables.ssrFloor) are ties: a move must gain more.
      if lowest < current - tables.ssrFloor
        breaks(j) = positions(best);
        moved = true;
      end
    end
  end
end

function value = score(tables, breaks, criterion)
  value = information_criterion(criterion, regime_ssr(tables, [1, breaks]), numel(breaks), tables);
end
