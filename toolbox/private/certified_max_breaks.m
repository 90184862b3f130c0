function mMax = certified_max_breaks(ssr, ssrLowerBound, criterion, model, mostBreaks)
  % The most breaks the exact search must consider so that its best criterion over
  % m = 0..mMax is the best over every m up to mostBreaks. No partition fits better than one
  % fit per period (SSR ssrLowerBound), so m breaks give a criterion of at least
  % information_criterion(ssrLowerBound, m), which grows with m; once it reaches the best value
  % found among the optima ssr (m = 0..numel(ssr)-1), no larger m can win (ties go to fewer).
  best = min(information_criterion(criterion, ssr(:), (0:numel(ssr) - 1)', model));
  m = (0:mostBreaks)';
  bounds = information_criterion(criterion, ssrLowerBound, m, model);
  mMax = max([numel(ssr) - 1; m(bounds < best)]);
end
