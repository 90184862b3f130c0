function mMax = certified_max_breaks(ssr, ssrLowerBound, criterion, model, mostBreaks)
  % The most breaks a selection by criterion must consider, given the SSRs ssr of the optima
  % with m = 0..numel(ssr)-1 breaks: no partition fits better than ssrLowerBound, so m breaks
  % give a criterion of at least information_criterion(ssrLowerBound, m), which grows with m;
  % an m whose bound is not below the best value found cannot win (ties go to fewer breaks).
  best = min(information_criterion(criterion, ssr(:), (0:numel(ssr) - 1)', model));
  m = (0:mostBreaks)';
  bounds = information_criterion(criterion, ssrLowerBound, m, model);
  mMax = max([numel(ssr) - 1; m(bounds < best)]);
end
