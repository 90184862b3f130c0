function runs = parallel_replications(varargin)
  % A Monte Carlo of panelbrk_breaks on the host's own parallel engine: R simulated panels with
  % two common breaks, each dated by panelbrk_breaks, distributed with parcellfun (Octave's
  % parallel package) or parfor (MATLAB's Parallel Computing Toolbox), or run in a plain loop
  % when neither is there. Replication r draws its panel from a generator seeded with
  % Seed + r, whichever worker runs it, so every engine and every number of workers gives the
  % same results; the function checks that they do.
  %
  %   runs = parallel_replications()                      plain loop, then the engine with
  %                                                       1, 2, 4 and 8 workers
  %   runs = parallel_replications('Workers', [2 4], 'Replications', 100)
  %
  % Options: 'Replications' (400), 'Workers' (numbers of workers to run; default [1 2 4 8]),
  % 'Engine' ('auto' (default): the host's engine if installed, else the loop only;
  % 'parcellfun', 'parfor' or 'loop'), 'Seed' (1), 'Units' (50), 'Periods' (30).
  %
  % Each worker runs panelbrk_breaks with its default Threads: inside a worker that is the
  % worker's share (1 thread in parcellfun's workers, maxNumCompThreads in MATLAB's), so the
  % workers do not oversubscribe the machine. The loop uses every thread.
  %
  % runs: one struct per variant (the loop first) with engine, workers, seconds,
  % perSecond (replications per second), speedup (against the loop), identical (the same
  % breaks and refitted coefficients, to the last bit, as the loop), correct (share of
  % replications with the two true breaks) and results (per replication: breaks, coef).
  % Before each timed run every worker dates one panel, so that loading the modules is not
  % timed. Prints a table of the runs.
  %
  % Run from the project root with the modules and the toolbox on the path:
  %   addpath('build/octave-module'); addpath('toolbox'); addpath('examples');
  %   parallel_replications;
  % or after pkg load panelbrk, from the package's examples folder.

  opts = struct('Replications', 400, 'Workers', [1, 2, 4, 8], 'Engine', 'auto', 'Seed', 1, ...
                'Units', 50, 'Periods', 30);
  for n = 1:2:numel(varargin)
    name = varargin{n};
    known = fieldnames(opts);
    match = find(strcmpi(name, known));
    if isempty(match)
      error('panelbrk:unknownOption', 'Unknown option %s; the options are: %s.', name, ...
            strjoin(known', ', '));
    end
    opts.(known{match}) = varargin{n + 1};
  end
  engine = choose_engine(opts.Engine);
  if strcmp(engine, 'parfor') && isempty(gcp('nocreate'))
    parpool(max(opts.Workers));
  end
  design = struct('M', opts.Units, 'T', opts.Periods, 'seed', opts.Seed);
  R = opts.Replications;

  runs = run_variant('loop', 1, R, design);
  if ~strcmp(engine, 'loop')
    for workers = opts.Workers(:)'
      runs(end + 1) = run_variant(engine, workers, R, design); %#ok<AGROW>
    end
  end
  for v = 1:numel(runs)
    runs(v).speedup = runs(v).perSecond / runs(1).perSecond;
    runs(v).identical = isequal(runs(v).results, runs(1).results);
  end
  print_runs(runs, R, design);
  if ~all([runs.identical])
    error('panelbrk:notReproducible', 'A variant gave other results than the plain loop.');
  end
end

function engine = choose_engine(requested)
  if ~any(strcmp(requested, {'auto', 'parcellfun', 'parfor', 'loop'}))
    error('panelbrk:invalidOption', '''Engine'' must be ''auto'', ''parcellfun'', ''parfor'' or ''loop''.');
  end
  engine = requested;
  if strcmp(requested, 'auto')
    engine = 'loop';
    if exist('OCTAVE_VERSION', 'builtin')
      if ~isempty(pkg('list', 'parallel'))
        engine = 'parcellfun';
      end
    elseif ~isempty(ver('parallel')) && license('test', 'Distrib_Computing_Toolbox')
      engine = 'parfor';
    end
  end
  if strcmp(engine, 'parcellfun')
    if ~exist('OCTAVE_VERSION', 'builtin') || isempty(pkg('list', 'parallel'))
      error('panelbrk:noEngine', ['parcellfun needs Octave''s parallel package ', ...
            '(Debian: apt-get install octave-parallel).']);
    end
    pkg('load', 'parallel');
  end
end

function run = run_variant(engine, workers, R, design)
  switch engine
    case 'loop'
      date_breaks(1, design);
      tic;
      results = cell(R, 1);
      for r = 1:R
        results{r} = date_breaks(r, design);
      end
      seconds = toc;
    case 'parcellfun'
      % A handle to the function itself: parcellfun's workers cannot resolve a subfunction
      % called from inside an anonymous function.
      parcellfun(workers, @date_breaks, num2cell(1:workers), repmat({design}, 1, workers), ...
                 'UniformOutput', false, 'VerboseLevel', 0);
      tic;
      results = parcellfun(workers, @date_breaks, num2cell((1:R)'), repmat({design}, R, 1), ...
                           'UniformOutput', false, 'VerboseLevel', 0);
      seconds = toc;
    case 'parfor'
      results = cell(R, 1);
      parfor (r = 1:workers, workers)
        results{r} = date_breaks(r, design);
      end
      tic;
      parfor (r = 1:R, workers)
        results{r} = date_breaks(r, design);
      end
      seconds = toc;
  end
  run = struct('engine', engine, 'workers', workers, 'seconds', seconds, ...
               'perSecond', R / seconds, 'speedup', NaN, 'identical', false, ...
               'correct', mean(cellfun(@(res) isequal(res.breaks, res.trueBreaks), results)), ...
               'results', {results});
end

% Replication r: its own panel, from a generator seeded for r alone, dated by panelbrk_breaks.
function result = date_breaks(r, design)
  M = design.M;
  T = design.T;
  trueBreaks = [floor(T / 3) + 1, floor(2 * T / 3) + 1];
  regimeOf = 1 + sum(bsxfun(@ge, (1:T)', trueBreaks), 2);
  regimes = [1, 1; 1.5, 1.5; 1, 2];
  draws = seeded_normals(design.seed + r, M * T, 2);
  X = [ones(M * T, 1), draws(:, 1)];
  period = repmat((1:T)', M, 1);
  y = sum(X .* regimes(regimeOf(period), :), 2) + draws(:, 2);
  fit = panelbrk_breaks(y, X, T);
  result = struct('breaks', fit.breaks, 'coef', vertcat(fit.regimes.coef), ...
                  'trueBreaks', trueBreaks);
end

% n x k standard normals from a generator of their own, seeded with seed; the caller's
% generator is left as it was.
function draws = seeded_normals(seed, n, k)
  if exist('OCTAVE_VERSION', 'builtin')
    saved = randn('state');
    randn('state', seed);
    draws = randn(n, k);
    randn('state', saved);
  else
    stream = RandStream('mt19937ar', 'Seed', seed);
    draws = randn(stream, n, k);
  end
end

function print_runs(runs, R, design)
  fprintf('%d replications of panelbrk_breaks, M = %d units, T = %d periods, 2 breaks\n', ...
          R, design.M, design.T);
  fprintf('%-12s %8s %10s %16s %9s %11s %9s\n', 'engine', 'workers', 'seconds', ...
          'replications/s', 'speed-up', 'identical', 'correct');
  for v = 1:numel(runs)
    fprintf('%-12s %8d %10.2f %16.1f %8.2fx %11s %8.0f%%\n', runs(v).engine, runs(v).workers, ...
            runs(v).seconds, runs(v).perSecond, runs(v).speedup, yes_no(runs(v).identical), ...
            100 * runs(v).correct);
  end
end

function text = yes_no(flag)
  if flag
    text = 'yes';
  else
    text = 'no';
  end
end
