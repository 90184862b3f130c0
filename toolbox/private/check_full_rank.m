function check_full_rank(fitTables, unitEffects)
  % panelbrk:rankDeficient when the model without breaks is not identified.
  if ~isfinite(regime_ssr(fitTables, 1))
    note = '';
    if unitEffects
      note = ' (with the unit effects)';
    end
    error('panelbrk:rankDeficient', ['The regressors are collinear over the whole panel%s: ', ...
          'drop or combine the columns of X that are linear combinations of the others.'], note);
  end
end
