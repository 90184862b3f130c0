function test_parallel_replications()
  % examples/parallel_replications.m: the plain loop and parcellfun with 1, 2 and 3 workers
  % give the same breaks and coefficients for every replication (each is seeded by its own
  % number, not by the worker that runs it), the replications differ from each other, and
  % without the parallel package the example falls back to the loop.
  root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  addpath(fullfile(root, 'examples'));
  options = {'Replications', 7, 'Units', 30, 'Periods', 15};
  runs = parallel_replications(options{:}, 'Workers', [1, 2, 3]);
  assert(isequal({runs.engine}, {'loop', 'parcellfun', 'parcellfun', 'parcellfun'}));
  assert(isequal([runs.workers], [1, 1, 2, 3]));
  for v = 2:numel(runs)
    assert(isequal(runs(v).results, runs(1).results), ...
           '%d parcellfun workers give other results than the loop', runs(v).workers);
  end
  slopes = cellfun(@(result) result.coef(1, 2), runs(1).results);
  assert(numel(unique(slopes)) == numel(slopes), 'two replications drew the same panel');

  % No parallel package: unloaded, and hidden behind empty package lists (for the rest of
  % this test's Octave process).
  if ~isempty(strfind(path(), [filesep(), 'parallel-']))
    pkg('unload', 'parallel');
  end
  pkg('local_list', [tempname(), '.local']);
  pkg('global_list', [tempname(), '.global']);
  alone = parallel_replications(options{:}, 'Workers', 2);
  assert(isequal({alone.engine}, {'loop'}));
  assert(isequal(alone.results, runs(1).results));
end
