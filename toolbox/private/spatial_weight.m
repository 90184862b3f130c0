function [W, rho, method, A] = spatial_weight(Ws, rho, panel, opts)
  % The GLS weight of the spatial-error model e_t = rho*Ws*e_t + u_t: W = (I - rho*Ws)'*(I -
  % rho*Ws), built sparse when Ws is sparse (never densified). Ws must be a real M x M matrix of
  % finite non-negative neighbour weights; rho must lie where I - rho*Ws is invertible,
  % (1/lambda_min, 1/lambda_max) with lambda the real eigenvalues of Ws ((1/lambda_min, 1) for a
  % row-normalised Ws). Without rho ([]), rho is the maximiser of the concentrated
  % log-likelihood of the residuals e of the fit without breaks (spatial_rho_ml). method says
  % how rho was found: 'given', 'eig' or 'lu'. A is the factor I - rho*Ws: a product with W is
  % cheaper as A'*(A*Z) (nnz(Ws) per column twice, where W holds about k^2 entries a row).
  M = panel.M;
  if ~(isnumeric(Ws) || islogical(Ws)) || ~isreal(Ws) || ndims(Ws) > 2
    error('panelbrk:invalidOption', ['''SpatialWeights'' must be a real %d x %d matrix of ', ...
          'neighbour weights (one row and column per unit).'], M, M);
  end
  if size(Ws, 1) ~= size(Ws, 2)
    error('panelbrk:sizeMismatch', ['''SpatialWeights'' must be square, %d x %d (one row and ', ...
          'column per unit); it is %d x %d.'], M, M, size(Ws, 1), size(Ws, 2));
  end
  if size(Ws, 1) ~= M
    error('panelbrk:sizeMismatch', ['''SpatialWeights'' must be %d x %d (one row and column per ', ...
          'unit); it is %d x %d.'], M, M, size(Ws, 1), size(Ws, 2));
  end
  if issparse(Ws)
    Ws = double(Ws);
  else
    Ws = sparse(double(Ws));
  end
  [i, j, v] = find(Ws);
  bad = find(~isfinite(v), 1);
  if ~isempty(bad)
    error('panelbrk:nonFinite', ['''SpatialWeights''(%d,%d), the weight between units %s and ', ...
          '%s, is %g: give finite weights.'], i(bad), j(bad), panel.unitLabels{i(bad)}, ...
          panel.unitLabels{j(bad)}, v(bad));
  end
  bad = find(v < 0, 1);
  if ~isempty(bad)
    error('panelbrk:negative', ['''SpatialWeights''(%d,%d), the weight between units %s and ', ...
          '%s, is %g: neighbour weights must not be negative.'], i(bad), j(bad), ...
          panel.unitLabels{i(bad)}, panel.unitLabels{j(bad)}, v(bad));
  end
  % A Ws whose neighbour relations have no cycle (a directed acyclic network, or no neighbour
  % at all) has no eigenvalue but 0: det(I - rho*Ws) = 1 and every rho is admissible.
  acyclic = no_cycle(Ws);
  % Below -1/lambda_max (the spectral radius bounds every eigenvalue) I - rho*Ws is invertible
  % whatever Ws's smallest eigenvalue; it is found only for a rho beyond that, or the search.
  given = isnumeric(rho) && isscalar(rho) && isreal(rho);
  if acyclic
    lower = -Inf;
    upper = Inf;
  else
    [lower, upper] = rho_range(Ws, ~given || rho * rho_range_largest(Ws) <= -1);
  end
  if isempty(rho)
    [rho, method] = spatial_rho_ml(Ws, lower, upper, panel, opts, acyclic);
  else
    method = 'given';
    if ~given || ~(rho > lower && rho < upper)
      if acyclic
        error('panelbrk:invalidOption', ['''SpatialRho'' must be a finite real number: the ', ...
              'neighbour relations of this SpatialWeights have no cycle, so its eigenvalues ', ...
              'are all 0 and I - rho*Ws is invertible for every rho; given %s.'], describe(rho));
      end
      [lower, upper] = rho_range(Ws, true);   % the whole range, for the message
      error('panelbrk:invalidOption', ['''SpatialRho'' must be a real number in (%.6g, %.6g), ', ...
            'where I - rho*SpatialWeights is invertible (1/lambda_min to 1/lambda_max of its ', ...
            'real eigenvalues); given %s.'], lower, upper, describe(rho));
    end
    rho = double(rho);
  end
  A = speye(M) - rho * Ws;
  W = A' * A;
  W = (W + W') / 2;   % exactly symmetric, whatever the rounding of the product
end

% Whether the relations i -> j of the entries Ws(i, j) > 0 have no cycle: units with no
% neighbour left are removed, level by level, until none is left (acyclic) or each one left
% has a neighbour among them. A non-negative Ws is nilpotent, all its eigenvalues 0, exactly
% then. Each entry is visited once.
function yes = no_cycle(Ws)
  M = size(Ws, 1);
  links = spones(Ws);
  neighbours = full(sum(links, 2));
  sinks = find(neighbours == 0);
  removed = 0;
  while ~isempty(sinks)
    removed = removed + numel(sinks);
    [pointing, ~] = find(links(:, sinks));
    [units, ~, which] = unique(pointing);
    neighbours(units) = neighbours(units) - accumarray(which(:), 1);
    sinks = units(neighbours(units) == 0);
  end
  yes = removed == M;
end

% (1/lambda_min, 1/lambda_max) over the real eigenvalues lambda of a non-negative Ws. Its largest
% one is its Perron root (rho_range_largest). The smallest, when asked for (else -1/lambda_max,
% within which no eigenvalue lies), comes from eig for M <= 1000 and from eigs above; should eigs
% not converge, -lambda_max stands for it (a range no wider than the true one).
function [lower, upper] = rho_range(Ws, smallestNeeded)
  M = size(Ws, 1);
  largest = rho_range_largest(Ws);
  smallest = -largest;
  if smallestNeeded && M <= 1000
    lambda = eig(full(Ws));
    smallest = min(real(lambda(abs(imag(lambda)) <= 1e-12 * max(abs(lambda)))));
  elseif smallestNeeded
    try
      smallest = real(eigs(Ws, 1, 'sr', struct('maxit', 1000, 'disp', 0)));
    catch
      smallest = -largest;
    end
  end
  upper = 1 / largest;
  if smallest < 0
    lower = 1 / smallest;
  else
    lower = -Inf;
  end
end

% The Perron root of a non-negative Ws: every row sum when they are equal (a row-normalised Ws),
% else from eig (M <= 1000) or eigs.
function largest = rho_range_largest(Ws)
  rowSums = full(sum(Ws, 2));
  if max(rowSums) - min(rowSums) <= 1e-12 * max(rowSums)
    largest = max(rowSums);
  elseif size(Ws, 1) <= 1000
    largest = max(real(eig(full(Ws))));
  else
    largest = real(eigs(Ws, 1, 'lm'));
  end
end

function text = describe(value)
  if isnumeric(value) && isscalar(value) && isreal(value)
    text = sprintf('%g', value);
  elseif isnumeric(value)
    text = sprintf('a %d x %d array', size(value, 1), size(value, 2));
  else
    text = sprintf('a %s', class(value));
  end
end
