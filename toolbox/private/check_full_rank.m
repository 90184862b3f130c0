function check_full_rank(identified, unitEffects)
  % panelbrk:rankDeficient unless the model without breaks is identified: panelbrk_breaks
  % passes whether its SSR is finite, panelbrk_test whether its design has no collinear
  % column (collinear_column).
  if ~identified
    note = '';
    if unitEffects
      note = ' (with the unit effects)';
    end
    error('panelbrk:rankDeficient', ['The regressors are collinear over the whole panel%s: ', ...
          'drop or combine the columns of X that are linear combinations of the others.'], note);
  end
end
