function V = weigh_by_counts(tables, V)
  % W*diag(n)*V, n the units' numbers of observations (tables.unitCounts) and W the tables'
  % weights ([] for the identity): the weight of the unit means in the profile of the unit
  % effects (T*W*V for a balanced panel).
  V = tables.unitCounts .* V;
  if ~isempty(tables.W)
    V = tables.W * V;
  end
end
