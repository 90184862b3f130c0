function WZ = weight_times(W, Z, factor)
  % W*Z for the columns of Z (each M long): W symmetric, or [] for the identity; with factor
  % (a sparse A with W = A'*A, the spatial-error weight's I - rho*Ws) given and not empty, as
  % A'*(A*Z), cheaper as A has fewer entries than W. Written with transposes on purpose: for a
  % sparse S, Octave forms S'*Z by dot products down S's stored columns, three to four times
  % faster than S*Z, which scatters (W = W', and A*Z = (A')'*Z).
  if nargin >= 3 && ~isempty(factor)
    factorT = factor';
    WZ = factor' * (factorT' * Z);
  elseif isempty(W)
    WZ = Z;
  else
    WZ = W' * Z;
  end
end
