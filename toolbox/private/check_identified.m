function check_identified(ssr0, unpenalised, Xpath, W, opts, periodLabels)
  % panelbrk:rankDeficient when the model without breaks is not identified (its SSR ssr0 is not
  % finite), or, for adaptive weights, some period's fit alone (unpenalised, T x K from the
  % segment engine, NaN there) is not. When
  % the regressors themselves are fine and W is what leaves them unidentified (a W that is
  % zero in their directions: a centring W and an intercept, a W of low rank),
  % panelbrk:degenerateW names W instead. Xpath: the standardised regressors of the path.
  T = numel(periodLabels);
  M = size(Xpath, 1) / T;
  if ~isfinite(ssr0) || ~isempty(W) && rcond(weighted_gram(Xpath, W, M, T)) < 1e-12
    if ~isempty(W) && rcond(Xpath' * Xpath) >= 1e-12
      blame_w(W, Xpath, 'over the whole panel');
    end
    note = '';
    if opts.UnitEffects
      note = ' (with the unit effects)';
    end
    error('panelbrk:rankDeficient', ['The regressors are collinear over the whole panel%s: ', ...
          'drop or combine the columns of X that are linear combinations of the others.'], note);
  end
  if ~ischar(opts.Weights)
    return;
  end
  collinear = find(any(isnan(unpenalised), 2), 1);
  if isempty(collinear)
    return;
  end
  rows = (0:M - 1) * T + collinear;
  if ~isempty(W) && rcond(Xpath(rows, :)' * Xpath(rows, :)) >= 1e-12
    blame_w(W, Xpath(rows, :), sprintf('within period %s', periodLabels{collinear}));
  end
  error('panelbrk:rankDeficient', ['The regressors are collinear within period %s, so the ', ...
        'per-period fit behind the adaptive weights does not exist: drop the regressor that ', ...
        'does not vary across units there, or pass ''Weights'' as a vector of T-1 weights.'], ...
        periodLabels{collinear});
end

function blame_w(W, Xrows, where)
  M = size(W, 1);
  if norm(W * ones(M, 1)) <= 1e-10 * max(sum(abs(W), 2)) * sqrt(M)
    why = ['W sends a constant to zero (it centres the units), so it removes an intercept ', ...
           'and any regressor constant across units: drop those columns, or use a W that keeps ', ...
           'constants'];
  else
    why = sprintf(['X''*W*X is singular although X''*X is not: W gives (next to) no weight to ', ...
                   'the directions the %d regressors take across the units, as a W of low ', ...
                   'rank does; use a W of full rank'], size(Xrows, 2));
  end
  error('panelbrk:degenerateW', 'With this W the regressors are not identified %s: %s.', where, why);
end

% sum_t X_t'*W*X_t: the segment engine's pooled fit does not see a W that is zero along the
% regressors (a centring W and an intercept), so the Gram is checked here.
function A = weighted_gram(X, W, M, T)
  K = size(X, 2);
  byUnit = reshape(permute(reshape(X, T, M, K), [2 1 3]), M, T * K);
  A = reshape(byUnit, M * T, K)' * reshape(W * byUnit, M * T, K);
  A = (A + A') / 2;
end
