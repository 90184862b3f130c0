function ssr = restricted_ssr(varargin)
  % The SSR of restricted_fit (its second output) alone, for searches over partitions.
  [~, ssr] = restricted_fit(varargin{:});
end
