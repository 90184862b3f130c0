function found = effects_search(moments, maxBreaks, h, opts, ssrFloor, partitions)
  % With one set of unit effects shared by all regimes: for m = 0..maxBreaks the least-SSR
  % partition into regimes of at least h periods (panelbrk_segments' effects task on
  % effects_moments), the restricted one where opts.constant marks coefficients the same in
  % every regime. found.ssr, .lowerBound, .examined, .exact (the proof closed within ssrFloor,
  % else the search's budget ended it and no partition with m breaks has an SSR below
  % lowerBound), .dates (cell column of 1 x m first periods of the new regimes), .finestBound
  % (no admissible partition of any m fits better), and with partitions ((T-1) x L break
  % indicators) their exact SSRs, .partitionSsr.
  args = {'SsrFloor', ssrFloor, 'Threads', opts.Threads};
  if any(opts.constant)
    args = [args, {'Constant', opts.constant}];
  end
  if nargin > 5
    args = [args, {'Partitions', partitions}];
  end
  found = panelbrk_segments('effects', moments, maxBreaks, h, args{:});
  found.dates = arrayfun(@(m) found.dates(m + 1, 1:m), (0:numel(found.ssr) - 1)', ...
                         'UniformOutput', false);
end
