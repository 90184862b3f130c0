function [Theta, info] = lasso_path(ypath, Xpath, W, lambdas, weights, opts, maxBreaks, ...
                                   observed, pooled)
  % The penalised path at every lambda (panelbrk_path) with the method and threads of opts;
  % lambdas = [] lets the module make its grid (info.lambda, from info.lambdaMax down). The
  % path stops after the first lambda with more than maxBreaks breaks (no selection considers
  % more); info.lambda holds the lambdas solved. On an unbalanced panel the module gets the
  % observed pairs (M x T logical; its objective is then scaled by the number of observations).
  % panelbrk:notConverged when some lambda did not meet the solver's tolerance, worded for the
  % caller of panelbrk_breaks (the module's own warning, which names its inputs, is held back).
  % The certified solver gets y less the pooled fit (1 x K): the penalty acts on the changes
  % only, so that shifts the first row of every solution by the pooled fit and changes nothing
  % else, but the solver then works at the scale of the residuals, not of y (a level shift of y
  % would otherwise leave it short of its tolerance). The sweeps keep the data as given.
  certified = strcmp(opts.Method, 'certified');
  if certified
    ypath = ypath - Xpath * pooled(:);
  end
  extra = {'MaxBreaks', maxBreaks};
  if ~all(observed(:))
    extra = [extra, {'Observed', observed}];
  end
  if any(opts.constant)
    extra = [extra, {'Constant', opts.constant}];
  end
  state = warning('query', 'panelbrk:notConverged');
  warning('off', 'panelbrk:notConverged');
  try
    [Theta, info] = call_module(ypath, Xpath, W, lambdas, weights, opts, extra);
  catch err
    warning(state);
    rethrow(err);
  end
  warning(state);
  if certified
    Theta(1, :, :) = Theta(1, :, :) + reshape(pooled, 1, []);
  end
  if ~all(info.converged)
    warning('panelbrk:notConverged', ['%d of the %d lambdas did not meet the solver''s ', ...
            'tolerance; their breaks may be unreliable (fit.convergence has the details).'], ...
            nnz(~info.converged), numel(info.converged));
  end
end

function [Theta, info] = call_module(ypath, Xpath, W, lambdas, weights, opts, extra)
  if strcmp(opts.Method, 'certified')
    [Theta, info] = panelbrk_path(ypath, Xpath, W, lambdas, weights, 'Method', 'certified', ...
                                  'Threads', opts.Threads, extra{:});
  else
    [Theta, info] = panelbrk_path(ypath, Xpath, W, lambdas, weights, 'Method', 'sweeps', ...
                                  'Tol', 1e-10, 'MaxSweeps', 1e5, 'WarmStart', false, ...
                                  'Threads', opts.Threads, extra{:});
  end
end
