function refuse_time_effects_in_tests(timeEffects, caller)
  % The tests of the number of breaks do not take time effects: a bootstrap draw's flipped
  % residuals leave the space the effects were concentrated out of, so every draw would need
  % concentrating again, which the bootstrap does not do. Raised before any other check of the
  % data, so that the refusal is the first thing said.
  if islogical(timeEffects) || isnumeric(timeEffects)
    if isscalar(timeEffects) && timeEffects == 1
      error('panelbrk:invalidOption', ['%s: the tests of the number of breaks do not take ', ...
            '''TimeEffects'' yet; panelbrk_breaks fits them with the BIC or LWZ.'], caller);
    end
  end
end
