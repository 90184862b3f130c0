function lambdas = lambda_grid(gradients, M, T, weights, given)
  % The penalty levels of the path, largest first: given (sorted, without repeats) or 40 levels
  % spaced logarithmically from lambdaMax down to lambdaMax/1000. lambdaMax is the exact
  % smallest lambda at which no break survives: the largest norm of the gradient of a change at
  % the pooled fit (gradients, (T-1) x K from panelbrk_segments, in the path's units), over M*T
  % and the break weight.
  if isempty(given)
    lambdaMax = max([0; sqrt(sum(gradients .^ 2, 2)) / (M * T) ./ weights(:)]);
    lambdas = lambdaMax * logspace(0, -3, 40)';
  else
    lambdas = sort(unique(given(:)), 'descend');
  end
end
