function threads = default_threads()
  % The Threads value passed to the modules when the caller gave none. 0 lets the module choose:
  % PANELBRK_NUM_THREADS when it is a positive integer, else every CPU the process may run on.
  % Inside a parallel worker, and without PANELBRK_NUM_THREADS, the worker's share instead, so
  % that W workers do not start W times the machine's threads:
  %   MATLAB (parfor, parfeval, batch): the worker's maxNumCompThreads, which is 1 unless the
  %     cluster profile's NumThreads gives more.
  %   Octave on Linux: 1 in an Octave whose parent process runs the same Octave executable,
  %     as the parallel package's parcellfun and pararrayfun workers do.
  threads = 0;
  budget = str2double(getenv('PANELBRK_NUM_THREADS'));
  if isfinite(budget) && budget >= 1 && budget == fix(budget)
    return;
  end
  if exist('OCTAVE_VERSION', 'builtin')
    if is_octave_worker()
      threads = 1;
    end
  elseif exist('getCurrentTask', 'file') && ~isempty(getCurrentTask())
    threads = maxNumCompThreads;
  end
end

% The parallel package starts its workers as children of the session's Octave process.
function inWorker = is_octave_worker()
  own = readlink('/proc/self/exe');
  inWorker = ~isempty(own) && strcmp(own, readlink(sprintf('/proc/%d/exe', getppid())));
end
