function test_make_m()
  % make.m, as a user runs it, builds a toolbox folder whose module gives the same bits as the
  % C++ API and whose break dating and examples run from that folder alone.
  root = getenv('PANELBRK_ROOT');
  assert(~isempty(root), 'PANELBRK_ROOT must name the project root');
  outputDir = tempname();
  cleanup = onCleanup(@() remove_dir(outputDir));

  addpath(root);
  make(outputDir);
  assert(exist(fullfile(outputDir, 'panelbrk.mex'), 'file') ~= 0);
  assert(exist(fullfile(outputDir, 'panelbrk.m'), 'file') == 2);
  assert(exist(fullfile(outputDir, 'panelbrk_path.mex'), 'file') ~= 0);
  assert(exist(fullfile(outputDir, 'panelbrk_path.m'), 'file') == 2);
  assert(exist(fullfile(outputDir, 'panelbrk_segments.mex'), 'file') ~= 0);
  assert(exist(fullfile(outputDir, 'panelbrk_segments.m'), 'file') == 2);

  % Use the new module, not the one the tests were started with.
  clear panelbrk
  previous = fileparts(which('panelbrk'));
  rmpath(previous);
  addpath(outputDir);
  assert(strcmp(fileparts(which('panelbrk')), outputDir));

  p = random_panel(6, 8, 2, 21);
  theta = panelbrk(p.y, p.X, p.W, p.lambda, p.Theta0, p.w, p.tol, p.maxSweeps);
  expected = estimate_with_cpp_api(p);
  assert(isequal(typecast(theta(:), 'uint64'), typecast(expected(:), 'uint64')));

  % The path module built beside it runs the same sweeps.
  clear panelbrk_path
  assert(strcmp(fileparts(which('panelbrk_path')), outputDir));
  sweeps = panelbrk_path(p.y, p.X, p.W, p.lambda, p.w, 'Method', 'sweeps', 'Theta0', p.Theta0, ...
                         'Tol', p.tol, 'MaxSweeps', p.maxSweeps);
  assert(isequal(typecast(sweeps(:), 'uint64'), typecast(expected(:), 'uint64')));

  % The segment module built beside them finds the exhaustive optimum of a small panel.
  clear panelbrk_segments
  assert(strcmp(fileparts(which('panelbrk_segments')), outputDir));
  res = panelbrk_segments(p.y, p.X, [], 8, 1, 2);
  assert(res.dates(2, 1) >= 3 && res.dates(2, 1) <= 7 && res.ssr(2) <= res.ssr(1));

  % The folder is a whole toolbox: the functions on top of the modules, and the examples.
  assert(isempty(strfind(path(), fullfile(root, 'toolbox'))), 'the tree''s toolbox is on the path');
  assert(strcmp(fileparts(which('panelbrk_breaks')), outputDir));
  assert(strncmp(strtrim(help('panelbrk_breaks')), 'PANELBRK_BREAKS', 15));
  addpath(fullfile(outputDir, 'examples'));
  [found, planted] = estimate_known_breaks();
  assert(isequal(found, planted), 'found breaks %s, planted %s', mat2str(found), mat2str(planted));
  printf('make.m built a bit-exact module in %s\n', outputDir);
end

function remove_dir(folder)
  confirm_recursive_rmdir(false, 'local');
  if exist(folder, 'dir')
    rmdir(folder, 's');
  end
end
