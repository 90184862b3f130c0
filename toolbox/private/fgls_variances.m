function variances = fgls_variances(panel, unitEffects)
  % M x 1 error variances s_i^2 of the units for 'W', 'fgls', from residuals that no break can
  % bias: those of the fit in which every period has its own coefficients (least squares with
  % W = I; with unit effects, the unit effects and every period's own coefficients fitted
  % jointly). s_i^2 = M/dof * sum_t e_it^2, dof = the fit's residual degrees of freedom, N less
  % the rank of its design, shared equally among the units. panelbrk:unitVariance names a unit
  % whose s_i^2 is zero (its residuals vanish: it is fitted exactly, or a regressor only it has
  % fixes a period's fit) and refuses all when the fit leaves no residual degrees of freedom.
  %
  % Period t's fit projects onto the columns of X_t (basis Q_t). With unit effects a, the
  % residuals are (I - Q_t*Q_t')*(y_t - a), and the normal equations of a are
  % S*a = sum_t (I - Q_t*Q_t')*y_t with S = sum_t (I - Q_t*Q_t'), M x M (singular when some
  % combination of the regressors is constant within every period, as an intercept is: the
  % residuals are the same for every solution).
  %
  % On an unbalanced panel the rows of the pairs not observed hold zeros, and so do the bases'
  % rows there: the residuals stay zero there, S = sum_t D_t - sum_t Q_t*Q_t' with D_t the
  % diagonal of period t's observed units, dof = N less the rank, and unit i's share of the dof
  % is in proportion to its n_i observations: s_i^2 = N/(dof*n_i) * sum_t e_it^2.
  M = panel.M;
  T = panel.T;
  K = size(panel.X, 2);
  yScale = max(abs(panel.y));
  if ~(yScale > 0)
    yScale = 1;
  end
  Yp = reshape(panel.y / yScale, T, M)';            % M x T: y_t is Yp(:, t)
  Xp = permute(reshape(panel.X, T, M, K), [2 3 1]);  % M x K x T: X_t is Xp(:, :, t)
  bases = cell(1, T);
  residuals = zeros(M, T);
  parameters = 0;
  for t = 1:T
    [Q, R, ~] = qr(Xp(:, :, t), 0);              % pivoted: the leading columns span X_t
    pivots = abs(diag(R));
    basis = Q(:, 1:nnz(pivots > max(M, K) * eps(max(pivots))));
    bases{t} = basis;
    residuals(:, t) = Yp(:, t) - basis * (basis' * Yp(:, t));
    parameters = parameters + size(basis, 2);
  end
  if unitEffects
    allBases = [bases{:}];
    S = diag(sum(panel.observed, 2)) - allBases * allBases';
    S = (S + S') / 2;
    [U, d] = eig(S, 'vector');
    kept = d > 1e-10 * T;
    effects = U(:, kept) * ((U(:, kept)' * sum(residuals, 2)) ./ d(kept));
    for t = 1:T
      residuals(:, t) = residuals(:, t) - (effects .* panel.observed(:, t) - ...
                                           bases{t} * (bases{t}' * effects));
    end
    parameters = parameters + nnz(kept);
  end
  N = panel.N;
  dof = N - parameters;
  if dof <= 0
    error('panelbrk:unitVariance', ['''W'', ''fgls'' needs residuals from the fit with every ', ...
          'period''s own coefficients, and with %d units for %d regressors%s that fit is exact: ', ...
          'no unit''s variance can be estimated; give W.'], M, K, effects_note(unitEffects));
  end
  variances = sum(residuals .^ 2, 2) .* (N ./ (dof * max(sum(panel.observed, 2), 1)));
  % Zero: below 1e-20 of the spread of y across the units within a period (the residuals
  % of an exact fit are rounding errors, about 1e-32 of it).
  spread = mean(mean((Yp - mean(Yp, 1)) .^ 2, 1));
  zero = find(variances <= 1e-20 * spread, 1);
  if ~isempty(zero)
    error('panelbrk:unitVariance', ['Unit %s has residual variance %.3g in the fit with every ', ...
          'period''s own coefficients behind ''W'', ''fgls'': it is fitted exactly there (no ', ...
          'noise, or a regressor that only it has), so its weight 1/s^2 does not exist; drop ', ...
          'the unit or give W.'], panel.unitLabels{zero}, variances(zero) * yScale ^ 2);
  end
  variances = variances * yScale ^ 2;
  % The weighted sums of squares of the regressors grow with 1/s^2, that is with 1/y^2.
  if N / min(variances) > realmax / 1e6
    error('panelbrk:underflow', ['y is so small (its largest absolute value is %.3g) that the ', ...
          'weights 1/s^2 of ''W'', ''fgls'' overflow double precision: multiply y by a power of ', ...
          'ten; the breaks do not change, and the coefficients scale with y.'], yScale);
  end
end

function note = effects_note(unitEffects)
  note = '';
  if unitEffects
    note = ' and the unit effects';
  end
end
