function lambdas = lambda_grid(gradients, N, weights, given)
  % The penalty levels of the path, largest first: given (sorted, without repeats) or 40 levels
  % spaced logarithmically from lambdaMax down to lambdaMax/1000. lambdaMax is the exact
  % smallest lambda at which no break survives: the largest norm of the gradient of a change at
  % the pooled fit (gradients, (T-1) x K from panelbrk_segments, in the path's units), over the
  % number of observations N (M*T when balanced, as the path's objective) and the break weight.
  if isempty(given)
    lambdaMax = max([0; sqrt(sum(gradients .^ 2, 2)) / N ./ weights(:)]);
    lambdas = lambdaMax * logspace(0, -3, 40)';
  else
    lambdas = sort(unique(given(:)), 'descend');
  end
end
