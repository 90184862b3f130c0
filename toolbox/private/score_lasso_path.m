function [grid, changeNorms, Theta, cache] = score_lasso_path(fitTables, Theta, lambdas, ...
                                                              lambdaMax, pooled, criterion)
  % Step 1 of the selection: the breaks of every lambda (the changes the solver left non-zero),
  % their refit's weighted SSR and criterion; when no lambda gives the model without breaks,
  % that model is put first (at lambdaMax, with Theta the pooled fit). changeNorms are the
  % norms of the changes along the grid. cache holds the segment fits (see partition_ssr).
  T = fitTables.T;
  K = fitTables.K;
  L = numel(lambdas);
  grid = struct('lambda', lambdas, 'numBreaks', zeros(L, 1), 'ssr', zeros(L, 1), ...
                'criterion', zeros(L, 1));
  grid.breaks = cell(L, 1);
  changeNorms = zeros(T - 1, L);
  cache = NaN(T, T);
  for l = 1:L
    changes = Theta(2:end, :, l);
    changeNorms(:, l) = sqrt(sum(changes .^ 2, 2));
    grid.breaks{l} = find(any(changes ~= 0, 2))' + 1;
    grid.numBreaks(l) = numel(grid.breaks{l});
    [grid.ssr(l), cache] = partition_ssr(fitTables, grid.breaks{l}, cache);
    grid.criterion(l) = information_criterion(criterion, grid.ssr(l), grid.numBreaks(l), fitTables);
  end
  if ~any(grid.numBreaks == 0)
    ssr0 = regime_ssr(fitTables, 1);
    grid.lambda = [lambdaMax; grid.lambda];
    grid.numBreaks = [0; grid.numBreaks];
    grid.ssr = [ssr0; grid.ssr];
    grid.criterion = [information_criterion(criterion, ssr0, 0, fitTables); grid.criterion];
    grid.breaks = [{zeros(1, 0)}; grid.breaks];
    changeNorms = [zeros(T - 1, 1), changeNorms];
    Theta = cat(3, [pooled'; zeros(T - 1, K)], Theta);
  end
end
