function [breaks, selection] = select_breaks(table, opts)
  % The breaks of the fit and how they were chosen (selection): 'dates' (opts.Dates),
  % 'numBreaks' (the best partition with opts.NumBreaks breaks, a row of table, which is
  % fit.byNumBreaks) or 'criterion' (the row of the lowest criterion; ties go to fewer breaks).
  if ~isempty(opts.Dates)
    breaks = opts.Dates;
    selection = 'dates';
    return;
  end
  if ~isempty(opts.NumBreaks)
    m = opts.NumBreaks;
    if ~isfinite(table.ssr(m + 1))
      error('panelbrk:rankDeficient', ['No partition with %d breaks (''NumBreaks'') has regimes ', ...
            'whose regressors are not collinear: ask for fewer breaks or a larger ', ...
            '''MinRegimeLength''.'], m);
    end
    breaks = table.dates{m + 1};
    selection = 'numBreaks';
    return;
  end
  selection = 'criterion';
  [~, best] = min(table.(opts.Criterion));
  breaks = table.dates{best};
end
