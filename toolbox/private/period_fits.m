function unpenalised = period_fits(tables)
  % T x K least-squares coefficients of every period alone (rows of NaN where a period's
  % regressors are numerically collinear), in the units of the tables.
  unpenalised = NaN(tables.T, tables.K);
  for t = 1:tables.T
    if rcond(tables.A(:, :, t)) >= 1e-12
      unpenalised(t, :) = (tables.A(:, :, t) \ tables.b(:, t))';
    end
  end
end
