function [ssr, dates] = exact_effects_partitions(tables, seg, minRegimeLength)
  % With unit effects: for every m of the segment engine's search (seg, on data demeaned within
  % units, where it is not exact because the regimes share the effects), its dates moved by the
  % exact-effects search with m fixed (refine_breaks), and their exact SSR (regime_ssr). The best
  % found for each m, not a certified optimum.
  count = numel(seg.ssr);
  ssr = Inf(count, 1);
  dates = repmat({zeros(1, 0)}, count, 1);
  for m = 0:count - 1
    if ~isfinite(seg.ssr(m + 1))
      continue;
    end
    dates{m + 1} = refine_breaks(tables, seg.dates(m + 1, 1:m), '', minRegimeLength, true);
    ssr(m + 1) = regime_ssr(tables, [1, dates{m + 1}]);
  end
end
