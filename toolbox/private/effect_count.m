function [count, outsideUnits] = effect_count(model)
  % The number of free effect parameters of the model (model.unitEffects, model.timeEffects,
  % model.observedUnits, the units with an observation, and T): one per unit observed, T
  % time effects, and one fewer for both (one common level is shared). outsideUnits counts
  % those not nested in the units (the time effects, less the level the unit effects already
  % carry): the standard errors' factor counts them as regression parameters, as least
  % squares with period dummies does.
  outsideUnits = model.timeEffects * (model.T - model.unitEffects);
  count = model.unitEffects * model.observedUnits + outsideUnits;
end
