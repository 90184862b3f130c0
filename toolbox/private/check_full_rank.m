function check_full_rank(ssr0, unitEffects)
  % panelbrk:rankDeficient when the model without breaks is not identified (its SSR ssr0 is
  % not finite).
  if ~isfinite(ssr0)
    note = '';
    if unitEffects
      note = ' (with the unit effects)';
    end
    error('panelbrk:rankDeficient', ['The regressors are collinear over the whole panel%s: ', ...
          'drop or combine the columns of X that are linear combinations of the others.'], note);
  end
end
