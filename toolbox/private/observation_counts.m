function [N, clusters] = observation_counts(fit)
  % The observations and the clusters (units observed) of a fit; a fit without the fields of an
  % unbalanced panel is balanced.
  N = fit.M * fit.T;
  clusters = fit.M;
  if isfield(fit, 'N') && isfield(fit, 'observed')
    N = fit.N;
    clusters = nnz(any(fit.observed, 2));
  end
end
