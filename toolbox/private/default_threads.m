function threads = default_threads()
  % The Threads value passed to the modules when the caller gave none. 0 lets the module choose:
  % PANELBRK_NUM_THREADS when it is a positive integer, else every hardware thread. Inside a
  % parallel worker, and without PANELBRK_NUM_THREADS, the worker's share instead, so that W
  % workers do not start W times the machine's threads:
  %   MATLAB (parfor, parfeval, batch): the worker's maxNumCompThreads, which is 1 unless the
  %     cluster profile's NumThreads gives more.
  %   Octave on Linux: 1 in a process forked from another process of the same Octave
  %     executable, as the parallel package's parcellfun and pararrayfun workers are.
  threads = 0;
  budget = str2double(getenv('PANELBRK_NUM_THREADS'));
  if isfinite(budget) && budget >= 1 && budget == fix(budget)
    return;
  end
  if exist('OCTAVE_VERSION', 'builtin')
    if is_forked_octave()
      threads = 1;
    end
  elseif exist('getCurrentTask', 'file') && ~isempty(getCurrentTask())
    threads = maxNumCompThreads;
  end
end

function forked = is_forked_octave()
  own = readlink('/proc/self/exe');
  parent = readlink(sprintf('/proc/%d/exe', getppid()));
  forked = ~isempty(own) && strcmp(own, parent);
end
