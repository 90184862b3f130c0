function fit = breaks_fit(panel, opts, W, scale, steps)
  % The fit struct panelbrk_breaks returns (its help lists the fields), from the checked panel
  % and options and the results of the two steps: steps has fields breaks, lassoBreaks, refit
  % (refit_regimes), grid and changeNorms (score_lasso_path), chosen (the chosen row of the
  % grid), thetaChosen (its increments, standardised units), unpenalised, weights, info (the
  % solver's), byNumBreaks (num_breaks_table), selection (select_breaks) and model (the sizes
  % and SSR floor of information_criterion).
  M = panel.M;
  T = panel.T;
  K = size(panel.X, 2);
  breaks = steps.breaks;
  refit = steps.refit;
  starts = [1, breaks];
  lasts = [breaks - 1, T];
  penalisedPath = cumsum(steps.thetaChosen, 1) ./ scale;
  regimeOf = cumsum(accumarray(starts(:), 1, [T, 1]));
  labels = panel.periodLabels;
  regimes = struct('first', num2cell(starts), 'last', num2cell(lasts), ...
                   'firstLabel', labels(starts)', 'lastLabel', labels(lasts)');
  for r = 1:numel(starts)
    regimes(r).coef = refit.coef(r, :);
    regimes(r).se = refit.se(r, :);
    regimes(r).penalised = mean(penalisedPath(starts(r):lasts(r), :), 1);
  end

  fit = struct();
  fit.breaks = breaks;
  fit.breakLabels = labels(breaks)';
  fit.regimes = regimes;
  fit.ssr = refit.ssr;
  fit.criterion = information_criterion(opts.Criterion, refit.ssr, numel(breaks), steps.model);
  fit.byNumBreaks = steps.byNumBreaks;
  fit.selection = steps.selection;
  fit.exact = proven_choice(steps.byNumBreaks, steps.selection, numel(breaks), opts.Criterion, steps.model);
  fit.constant = opts.constant;
  fit.lambda = steps.grid.lambda(steps.chosen);
  fit.lassoBreaks = steps.lassoBreaks;
  fit.lambdaMax = steps.info.lambdaMax;
  fit.path = steps.grid;
  fit.Theta = steps.thetaChosen ./ scale;
  fit.penalisedPath = penalisedPath;
  fit.unpenalised = steps.unpenalised ./ scale;
  fit.refitted = refit.coef(regimeOf, :);
  fit.changeNorms = steps.changeNorms;
  fit.convergence = steps.info;
  fit.weights = steps.weights;
  fit.scale = scale;
  fit.covariance = refit.covariance;
  fit.seType = opts.SE.type;
  fit.seDescription = opts.SE.description;
  fit.seLags = opts.SE.lags;
  fit.criterionName = opts.Criterion;
  fit.method = opts.Method;
  fit.adaptiveExponent = opts.AdaptiveExponent;
  if ~ischar(opts.Weights)
    fit.adaptiveExponent = [];
  end
  fit.minRegimeLength = opts.MinRegimeLength;
  fit.unitEffects = opts.UnitEffects;
  fit.timeEffects = opts.TimeEffects;
  [~, fit.factorEffects] = effect_count(steps.model);
  fit.weighted = ~isempty(W);
  fit.fglsWeights = opts.fglsWeights;
  fit.spatialRho = opts.spatialRho;
  fit.spatialRhoMethod = opts.spatialRhoMethod;
  fit.names = opts.Names;
  fit.periodLabels = labels;
  fit.periodValues = panel.periodValues;
  fit.unitLabels = panel.unitLabels;
  fit.M = M;
  fit.T = T;
  fit.N = panel.N;
  fit.observed = panel.observed;
  fit.omitted = panel.omitted;
  fit.rowPeriods = panel.rowPeriods;
  fit.K = K;
end

% Whether the fit is proven what was asked for: with 'NumBreaks' its row's least SSR; chosen by
% the criterion, the least criterion over every m (the rows beyond the table are excluded by the
% search, see certified_max_breaks), each row proven or bounded above the chosen one by its
% lowerBound; else every row proven.
function exact = proven_choice(table, selection, m, criterion, model)
  switch selection
    case 'numBreaks'
      exact = table.exact(m + 1);
    case 'criterion'
      bounds = information_criterion(criterion, table.lowerBound, table.numBreaks, model);
      chosen = table.(criterion)(m + 1);
      others = (0:numel(table.ssr) - 1)' ~= m;
      exact = table.exact(m + 1) && all(table.exact(others) | bounds(others) > chosen);
    otherwise
      exact = all(table.exact);
  end
end

