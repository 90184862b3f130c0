function [y, X] = absorb_effects(panel, unitEffects)
  % The response and regressors of a checked panel as the estimators see them: with unit effects
  % each unit's means over its observed periods taken out (the effects concentrated out), as
  % given otherwise.
  y = panel.y;
  X = panel.X;
  if unitEffects
    y = demean_units(y, panel.M, panel.T, panel.observed);
    X = demean_units(X, panel.M, panel.T, panel.observed);
  end
end
