function [ssr, cache] = partition_ssr(tables, breaks, cache)
  % The weighted SSR of the least-squares fit with the given breaks, as regime_ssr. Without
  % unit effects the SSR adds up over regimes, so each segment's fit is computed once and kept
  % in cache (T x T, NaN where not yet known; cache(first, last) for periods first..last).
  if tables.unitEffects
    ssr = regime_ssr(tables, [1, breaks]);
    return;
  end
  edges = [1, breaks, tables.T + 1];
  ssr = tables.totalQ;
  for r = 1:numel(edges) - 1
    first = edges(r);
    last = edges(r + 1) - 1;
    if isnan(cache(first, last))
      cache(first, last) = segment_fit(tables, first, last);
    end
    ssr = ssr - cache(first, last);
  end
  ssr = usable_ssr(ssr);
end
