function table = num_breaks_table(ssr, dates, model)
  % fit.byNumBreaks: for m = 0..numel(ssr)-1 breaks the SSR of the best partition, its dates
  % (cell column of 1 x m first periods of regimes 2..m+1) and both criteria.
  m = (0:numel(ssr) - 1)';
  table = struct('numBreaks', m, 'ssr', ssr(:), ...
                 'bic', information_criterion('bic', ssr(:), m, model), ...
                 'lwz', information_criterion('lwz', ssr(:), m, model));
  table.dates = dates(:);
end
