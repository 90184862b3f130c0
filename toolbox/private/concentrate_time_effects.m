function [panel, coupling] = concentrate_time_effects(panel, W, unitEffects)
  % The panel with one free effect per period concentrated out ('TimeEffects'): in every period
  % t, y_t and each column of X_t lose their W-weighted mean over the period's observed units,
  %   y_t - d_t*(u_t'*y_t)/(d_t'*u_t),   u_t = D_t*W*d_t,
  % d_t the period's observed units (D_t = diag(d_t); a balanced panel has d_t = 1), which is
  % the least-squares value of the period's effect for any other coefficients. Each period's
  % effect is a parameter of that period alone, so for any W this is exact (Frisch-Waugh-Lovell
  % in the metric of W): for every coefficient path, the weighted SSR of the transformed data
  % is the SSR of the model with time effects at their best values, and the residuals are that
  % model's. The penalised path, the segment engine's DP, the refits and the scores are then
  % those of the model with time effects. With a balanced panel the transformation is the same
  % in every period, so it commutes with demeaning within units and the unit effects then
  % follow as without time effects (two-way effects, exact). On an unbalanced panel with unit
  % effects the two are coupled: after the time effects are concentrated out, unit i's effect
  % a_i enters period t as the time-concentrated Q_t*D_t*a, and the unit effects' normal
  % equations are S*a = sum_t D_t*W*(y_t - X_t*beta_t) with
  %   S = sum_t (D_t*W*D_t - u_t*u_t'/(d_t'*u_t)),
  % which no unit means solve. coupling (empty otherwise) holds S's pseudo-inverse (S is
  % singular by the level the two effects share) as effectWeights, W and the period weights:
  % demean_units solves those equations with it directly, which is exact where the classical
  % alternating demeaning (units, periods, units, ...) only converges; effects_moments gives the
  % unit-effects search each period's part of S.
  % W is symmetric, or [] for the identity; a period whose observed units have d_t'*W*d_t = 0
  % cannot carry a time effect (its weighted SSR ignores a shift common to the period) and is
  % refused. The rows of pairs not observed keep their zeros. panel.timeWeights holds the
  % weights u_t/(d_t'*u_t) (M x T) and panel.effectCoupling the coupling, for absorb_effects
  % and the tests' bootstrap, which projects every draw by them again.
  M = panel.M;
  T = panel.T;
  observed = double(panel.observed);            % M x T
  if isempty(W)
    u = observed;
    largest = 1;
  elseif all(observed(:))
    u = repmat(W * ones(M, 1), 1, T);            % one product serves every period
    largest = max(abs(diag(W)));
  else
    u = (W * observed) .* observed;
    largest = max(abs(diag(W)));
  end
  totals = sum(u, 1);
  % For a positive semidefinite W, d'*W*d is at most n^2 times its largest diagonal entry.
  flat = find(~(totals > 1e-10 * sum(observed, 1) * largest), 1);
  if ~isempty(flat)
    error('panelbrk:degenerateW', ['''TimeEffects'' needs a W whose weights of a period''s ', ...
          'observed units do not sum to zero (in period %s, d''*W*d = %g over its %d units): ', ...
          'with such a W the weighted SSR does not change when a period''s responses shift ', ...
          'together, so its time effect is not identified; leave out ''TimeEffects'' (W ', ...
          'already removes the period means).'], panel.periodLabels{flat}, totals(flat), ...
          nnz(observed(:, flat)));
  end
  weights = u ./ totals;                         % M x T, each column sums to 1
  panel.timeWeights = weights;
  panel.y = demean_periods(panel.y, weights, observed, M, T);
  panel.X = demean_periods(panel.X, weights, observed, M, T);
  coupling = [];
  if unitEffects && ~all(observed(:))
    if isempty(W)
      S = diag(sum(observed, 2));
    else
      S = W .* (observed * observed');
    end
    S = S - (u ./ totals) * u';
    S = (S + S') / 2;
    [V, lambda] = eig(S);
    lambda = diag(lambda);
    kept = lambda > 1e-12 * max(lambda);
    % As unit_effect_weights gives the unit effects' normal matrix for solve_unit_effects.
    effectWeights = struct('inverse', V(:, kept) * diag(1 ./ lambda(kept)) * V(:, kept)');
    coupling = struct('effectWeights', effectWeights, 'W', W);
    coupling.timeWeights = weights;
  end
  panel.effectCoupling = coupling;
end
