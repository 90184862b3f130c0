function table = num_breaks_table(ssr, dates, model, search)
  % fit.byNumBreaks: for m = 0..numel(ssr)-1 breaks the SSR of the best partition, its dates
  % (cell column of 1 x m first periods of regimes 2..m+1), both criteria, whether that SSR is
  % proven the least (exact) and the least SSR a partition with m breaks could still have
  % (lowerBound: the SSR where exact, NaN where unknown), from search (effects_search's result or
  % a struct of those two fields); with unit effects also the SSRs the search took (examined).
  m = (0:numel(ssr) - 1)';
  table = struct('numBreaks', m, 'ssr', ssr(:), ...
                 'bic', information_criterion('bic', ssr(:), m, model), ...
                 'lwz', information_criterion('lwz', ssr(:), m, model));
  table.dates = dates(:);
  table.exact = logical(search.exact(:));
  table.lowerBound = search.lowerBound(:);
  if isfield(search, 'examined')
    table.examined = search.examined(:);
  end
end
