function [rho, method] = spatial_rho_ml(Ws, lower, upper, panel, opts, acyclic)
  % rho of the spatial-error model by maximum likelihood on the residuals e_t of the fit without
  % breaks (pooled least squares, with unit effects when 'UnitEffects' is on): the maximiser over
  % (lower, upper) of the concentrated log-likelihood
  %   l(rho) = T*log|det(I - rho*Ws)| - N/2*log(sum_t ||(I - rho*Ws)*e_t||^2 / N).
  % log|det| from Ws's eigenvalues for M <= 1000 (method 'eig'), else from a sparse LU of
  % I - rho*Ws at each trial rho (method 'lu'; its fill sets the cost, practical to about
  % M = 20,000 for a k-nearest-neighbour Ws). acyclic: Ws's neighbour relations have no cycle,
  % its eigenvalues are all 0 and log|det| is 0 for every rho: rho is then the least-squares
  % coefficient of the e_t on Ws*e_t (method 'acyclic'), over the whole real line.
  M = panel.M;
  T = panel.T;
  X = panel.X;
  y = panel.y;
  observed = reshape(panel.observed', [], 1);
  if opts.UnitEffects
    y = demean_units(y, M, T, panel.observed);
    X = demean_units(X, M, T, panel.observed);
  end
  b = X(observed, :) \ y(observed);
  e = (y - X * b) .* observed;
  E = reshape(e, T, M)';                  % M x T: column t is period t's residuals
  WE = Ws * E;
  N = nnz(observed);
  if acyclic
    method = 'acyclic';
    spread = sum(sum(WE .^ 2));
    if nnz(Ws) == 0
      error('panelbrk:invalidOption', ['''SpatialWeights'' is zero: no unit has a neighbour, ', ...
            'so (I - rho*Ws)''*(I - rho*Ws) is the identity whatever rho, and rho cannot be ', ...
            'estimated; drop ''SpatialWeights'' (W = [] is the identity).']);
    end
    if ~(spread > 0)
      error('panelbrk:invalidOption', ['rho cannot be estimated: the residuals of the fit ', ...
            'without breaks are zero at every unit that is a neighbour (Ws*e_t = 0), so the ', ...
            'likelihood is the same for every rho; give ''SpatialRho''.']);
    end
    rho = sum(sum(E .* WE)) / spread;
    return;
  end
  if M <= 1000
    method = 'eig';
    lambda = eig(full(Ws));
    logdet = @(r) real(sum(log(1 - r * lambda)));
  else
    method = 'lu';
    I = speye(M);
    logdet = @(r) lu_logdet(I - r * Ws);
  end
  margin = 1e-6;
  % A bound beyond 1e6 (none, when Ws has no negative real eigenvalue) is 1e6.
  lo = max(lower, -1e6);
  hi = min(upper, 1e6);
  lo = lo + margin * max(1, abs(lo));
  hi = hi - margin * max(1, abs(hi));
  objective = @(r) -(T * logdet(r) - N / 2 * log(sum(sum((E - r * WE) .^ 2)) / N));
  rho = fminbnd(objective, lo, hi, optimset('TolX', 1e-8));
end

function v = lu_logdet(A)
  [~, U, ~, ~] = lu(A);   % with a fill-reducing column order
  v = sum(log(abs(full(diag(U)))));
end
