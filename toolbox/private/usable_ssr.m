function ssr = usable_ssr(ssr)
%USABLE_SSR A weighted SSR fit for comparing candidates: NaN (sums that overflowed) counts as the
%   worst possible fit, and a rounding error below zero as zero.
  if isnan(ssr)
    ssr = Inf;
  else
    ssr = max(ssr, 0);
  end
end
