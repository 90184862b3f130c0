function [rho, method] = spatial_rho_ml(Ws, lower, upper, panel, opts)
  % rho of the spatial-error model by maximum likelihood on the residuals e_t of the fit without
  % breaks (pooled least squares, with unit effects when 'UnitEffects' is on): the maximiser over
  % (lower, upper) of the concentrated log-likelihood
  %   l(rho) = T*log|det(I - rho*Ws)| - N/2*log(sum_t ||(I - rho*Ws)*e_t||^2 / N).
  % log|det| from Ws's eigenvalues for M <= 1000 (method 'eig'), else from a sparse LU of
  % I - rho*Ws at each trial rho (method 'lu'; its fill sets the cost, practical to about
  % M = 20,000 for a k-nearest-neighbour Ws).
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
  lo = max(lower, -1e6) + margin * max(1, abs(lower));
  hi = min(upper, 1e6) - margin * max(1, abs(upper));
  objective = @(r) -(T * logdet(r) - N / 2 * log(sum(sum((E - r * WE) .^ 2)) / N));
  rho = fminbnd(objective, lo, hi, optimset('TolX', 1e-8));
end

function v = lu_logdet(A)
  [~, U, ~, ~] = lu(A);   % with a fill-reducing column order
  v = sum(log(abs(full(diag(U)))));
end
