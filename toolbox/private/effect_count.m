function [count, outsideUnits] = effect_count(model)
  % The number of free effect parameters of the model (model.unitEffects, model.timeEffects,
  % sizes M and T): M unit effects, T time effects, M + T - 1 for both (one common level is
  % shared). outsideUnits counts those not nested in the units (the time effects, less the
  % level the unit effects already carry): the clustered standard errors' factor counts them
  % as regression parameters, as for least squares with period dummies.
  outsideUnits = model.timeEffects * (model.T - model.unitEffects);
  count = model.unitEffects * model.M + outsideUnits;
end
