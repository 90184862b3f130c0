function [lambdas, lambdaMax, pooled] = lambda_grid(tables, weights, given)
  % The penalty levels of the path, largest first: given (sorted, without repeats) or 40 levels
  % spaced logarithmically from lambdaMax down to lambdaMax/1000. lambdaMax is the exact
  % smallest lambda at which no break survives: the largest scaled gradient of a change at the
  % pooled fit (pooled, K x 1).
  T = tables.T;
  S = tables.cumA(:, :, T + 1);
  c = tables.cumb(:, T + 1);
  pooled = S \ c;
  lambdaMax = 0;
  for j = 2:T
    gradient = (S - tables.cumA(:, :, j)) * pooled - (c - tables.cumb(:, j));
    lambdaMax = max(lambdaMax, norm(gradient) / tables.N / weights(j - 1));
  end
  if isempty(given)
    lambdas = lambdaMax * logspace(0, -3, 40)';
  else
    lambdas = sort(unique(given(:)), 'descend');
  end
end
