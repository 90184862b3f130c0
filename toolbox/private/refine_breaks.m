function breaks = refine_breaks(tables, breaks, criterion, minRegimeLength)
  % The second step of the selection: merges regimes shorter than minRegimeLength, drops breaks
  % while that lowers the criterion, then moves each break to the period between its neighbours
  % with the smallest weighted SSR, pass after pass until no break moves; and again from the
  % top until the breaks stay put. A move must lower the SSR strictly, so this ends.
  T = tables.T;
  score = @(b) information_criterion(criterion, regime_ssr(tables, [1, b]), numel(b), tables);
  while true
    before = breaks;
    while any(diff([1, breaks, T + 1]) < minRegimeLength)
      lengths = diff([1, breaks, T + 1]);
      nextToShort = find(lengths(1:end - 1) < minRegimeLength | lengths(2:end) < minRegimeLength);
      breaks = best_removal(breaks, nextToShort, score);
    end
    current = score(breaks);
    while ~isempty(breaks)
      [candidate, value] = best_removal(breaks, 1:numel(breaks), score);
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
function [breaks, value] = best_removal(breaks, which, score)
  values = zeros(size(which));
  for n = 1:numel(which)
    values(n) = score(breaks([1:which(n) - 1, which(n) + 1:end]));
  end
  [value, best] = min(values);
  breaks(which(best)) = [];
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
      if lowest < current
        breaks(j) = positions(best);
        moved = true;
      end
    end
  end
end
