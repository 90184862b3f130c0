function [breaks, selection] = select_breaks(steps, opts, fitTables)
  % The breaks of the fit and how they were chosen (selection): 'dates' (opts.Dates),
  % 'numBreaks' (the best partition with opts.NumBreaks breaks, steps.byNumBreaks) or
  % 'criterion' (the lowest criterion of steps.byNumBreaks; with unit effects also of the
  % exact-effects search from the lasso's breaks and from that partition, fitTables from
  % period_tables; ties go to fewer breaks).
  table = steps.byNumBreaks;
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
  if ~opts.UnitEffects
    return;
  end
  h = opts.MinRegimeLength;
  candidates = {breaks, refine_breaks(fitTables, steps.lassoBreaks, opts.Criterion, h), ...
                refine_breaks(fitTables, breaks, opts.Criterion, h)};
  values = zeros(numel(candidates), 2);
  for c = 1:numel(candidates)
    values(c, :) = [information_criterion(opts.Criterion, regime_ssr(fitTables, [1, candidates{c}]), ...
                                          numel(candidates{c}), fitTables), numel(candidates{c})];
  end
  [~, order] = sortrows(values);
  breaks = candidates{order(1)};
end
