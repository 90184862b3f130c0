function [y, X] = absorb_effects(panel, unitEffects, coupling)
  % The response and regressors of a checked panel as the estimators see them: with unit effects
  % each unit's means over its observed periods taken out (the effects concentrated out), as
  % given otherwise. coupling (optional): two-way effects on an unbalanced panel, whose unit
  % effects demean_units then solves exactly (concentrate_time_effects).
  y = panel.y;
  X = panel.X;
  if nargin < 3
    coupling = [];
  end
  if unitEffects
    y = demean_units(y, panel.M, panel.T, panel.observed, coupling);
    X = demean_units(X, panel.M, panel.T, panel.observed, coupling);
  end
end
