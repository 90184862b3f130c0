function [y, X] = absorb_effects(panel, unitEffects)
  % The response and regressors of a checked panel as the estimators see them: with unit effects
  % each unit's means over its observed periods taken out (the effects concentrated out), as
  % given otherwise. A panel whose time effects concentrate_time_effects took out on an
  % unbalanced panel carries the coupling of the two effects (panel.effectCoupling): the unit
  % effects then solve their normal equations exactly (demean_units).
  y = panel.y;
  X = panel.X;
  coupling = [];
  if isfield(panel, 'effectCoupling')
    coupling = panel.effectCoupling;
  end
  if unitEffects
    y = demean_units(y, panel.M, panel.T, panel.observed, coupling);
    X = demean_units(X, panel.M, panel.T, panel.observed, coupling);
  end
end
