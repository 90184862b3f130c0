function [Theta, info] = lasso_path(ypath, Xpath, W, lambdas, weights, opts, observed)
  % The penalised path at every lambda (panelbrk_path) with the method and threads of opts, and
  % on an unbalanced panel the observed pairs (M x T logical; the objective is then scaled by
  % the number of observations); panelbrk:notConverged when some lambda did not meet the
  % solver's tolerance.
  pattern = {};
  if ~all(observed(:))
    pattern = {'Observed', observed};
  end
  if strcmp(opts.Method, 'certified')
    [Theta, info] = panelbrk_path(ypath, Xpath, W, lambdas, weights, 'Method', 'certified', ...
                                  'Threads', opts.Threads, pattern{:});
  else
    [Theta, info] = panelbrk_path(ypath, Xpath, W, lambdas, weights, 'Method', 'sweeps', ...
                                  'Tol', 1e-10, 'MaxSweeps', 1e5, 'WarmStart', false, ...
                                  'Threads', opts.Threads, pattern{:});
  end
  if ~all(info.converged)
    warning('panelbrk:notConverged', ['%d of the %d lambdas did not meet the solver''s ', ...
            'tolerance; their breaks may be unreliable (fit.convergence has the details).'], ...
            nnz(~info.converged), numel(lambdas));
  end
end
