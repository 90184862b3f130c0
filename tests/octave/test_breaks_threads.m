function test_breaks_threads()
  % panelbrk_breaks on a panel whose tables are worth many threads: the fit is the same for
  % every thread budget (the Threads option, PANELBRK_NUM_THREADS, the default), the solver
  % starts no more threads than the budget allows (the default: the CPUs the process may run
  % on, nproc, as under taskset), and in parcellfun's workers the default is
  % one thread per worker. The solver's threads outlive a call (a process-lifetime pool), so
  % the process's thread count after a call shows the most the calls have used.
  previous = getenv('PANELBRK_NUM_THREADS');
  restore = onCleanup(@() setenv('PANELBRK_NUM_THREADS', previous));
  unsetenv('PANELBRK_NUM_THREADS');
  panel = threaded_panel();

  % Anything the first call starts besides the solver (BLAS threads) is counted in the base.
  single = fit_with(panel, 1);
  base = thread_count();
  assert(isequaln(fit_with(panel, 1), single) && thread_count() == base, ...
         'one thread asked for, but the process grew from %d to %d threads', base, thread_count());
  % Budgets in rising order: the pool never holds more helpers than the budget so far allows.
  budgets = {'PANELBRK_NUM_THREADS=2', '2', 0, 1
             'Threads 3',              '',  3, 2
             'Threads 4 over PANELBRK_NUM_THREADS=1', '1', 4, 3
             'default',                '',  0, nproc() - 1};
  for b = 1:size(budgets, 1)
    [label, variable, threads, mostHelpers] = budgets{b, :};
    setenv('PANELBRK_NUM_THREADS', variable);
    fit = fit_with(panel, threads);
    helpers = thread_count() - base;
    assert(isequaln(fit, single), '%s gives another fit than one thread', label);
    assert(helpers <= mostHelpers, '%s: the solver holds %d threads besides the caller', ...
           label, helpers);
  end
  unsetenv('PANELBRK_NUM_THREADS');
  assert(helpers >= min(3, nproc() - 1), ...
         'the panel was meant to use many threads, but used %d', helpers + 1);

  % In a parcellfun worker, the default budget is one thread.
  pkg('load', 'parallel');
  inWorkers = parcellfun(2, @default_fit_in_worker, {panel, panel}, 'UniformOutput', false, ...
                         'VerboseLevel', 0);
  for w = 1:numel(inWorkers)
    assert(inWorkers{w}.grown == 0, 'a parcellfun worker started %d solver threads', ...
           inWorkers{w}.grown);
    assert(isequaln(inWorkers{w}.fit, single), 'a parcellfun worker gives another fit');
  end
end

function panel = threaded_panel()
  % A dense W over 600 units: the tables want more threads than any budget here.
  M = 600;
  T = 12;
  randn('state', 7);
  X = [ones(M * T, 1), randn(M * T, 1)];
  beta = [ones(6, 2); 2 * ones(6, 2)];
  period = repmat((1:T)', M, 1);
  panel.y = sum(X .* beta(period, :), 2) + randn(M * T, 1);
  panel.X = X;
  panel.T = T;
  panel.W = eye(M) + ones(M) / M;
end

function fit = fit_with(panel, threads)
  fit = panelbrk_breaks(panel.y, panel.X, panel.T, 'W', panel.W, 'Threads', threads);
end

function result = default_fit_in_worker(panel)
  fit_with(panel, 1);
  before = thread_count();
  result.fit = fit_with(panel, 0);
  result.grown = thread_count() - before;
end

function count = thread_count()
  status = fileread('/proc/self/status');
  count = str2double(regexp(status, 'Threads:\s*(\d+)', 'tokens', 'once'));
end
