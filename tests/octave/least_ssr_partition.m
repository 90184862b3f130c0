function [best, bestDates] = least_ssr_partition(ssrOf, T, m, h)
  % The least SSR over all partitions of periods 1..T into m+1 regimes of at least h periods,
  % ssrOf(dates) giving a partition's SSR from its dates (first periods of regimes 2..m+1),
  % and those dates; Inf and zeros(1, 0) when there is none. Exact ties go to the earliest
  % dates.
  best = Inf;
  bestDates = zeros(1, 0);
  if m == 0
    best = ssrOf(zeros(1, 0));
    return;
  end
  if m > T - 1
    return;
  end
  candidates = nchoosek(2:T, m);
  for r = 1:size(candidates, 1)
    dates = candidates(r, :);
    if any(diff([1, dates, T + 1]) < h)
      continue;
    end
    ssr = ssrOf(dates);
    if ssr < best
      best = ssr;
      bestDates = dates;
    end
  end
end
