function [grid, changeNorms, Theta] = score_lasso_path(Theta, lambdas, lambdaMax, pooled, ...
                                                       gridSsr, ssr0, criterion, model)
  % Step 1 of the selection: the breaks of every lambda (the changes the solver left non-zero),
  % their refit's weighted SSR (gridSsr, L x 1, computed by the caller) and criterion; when no
  % lambda gives the model without breaks, that model (SSR ssr0) is put first, at lambdaMax,
  % with Theta the pooled fit (pooled, 1 x K). changeNorms are the norms of the changes along
  % the grid.
  T = size(Theta, 1);
  K = size(Theta, 2);
  L = numel(lambdas);
  changed = reshape(any(Theta(2:end, :, :) ~= 0, 2), T - 1, L);
  changeNorms = reshape(sqrt(sum(Theta(2:end, :, :) .^ 2, 2)), T - 1, L);
  grid = struct('lambda', lambdas, 'numBreaks', sum(changed, 1)', 'ssr', gridSsr(:));
  grid.criterion = information_criterion(criterion, grid.ssr, grid.numBreaks, model);
  grid.breaks = cell(L, 1);
  for l = 1:L
    grid.breaks{l} = find(changed(:, l))' + 1;
  end
  if ~any(grid.numBreaks == 0)
    grid.lambda = [lambdaMax; grid.lambda];
    grid.numBreaks = [0; grid.numBreaks];
    grid.ssr = [ssr0; grid.ssr];
    grid.criterion = [information_criterion(criterion, ssr0, 0, model); grid.criterion];
    grid.breaks = [{zeros(1, 0)}; grid.breaks];
    changeNorms = [zeros(T - 1, 1), changeNorms];
    Theta = cat(3, [pooled; zeros(T - 1, K)], Theta);
  end
end
