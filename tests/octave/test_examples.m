function test_examples()
  % The examples run against the built modules: the simulated panel's planted breaks are found,
  % and the real data sets give breaks within their years, with their plots written.
  root = getenv('PANELBRK_ROOT');
  addpath(fullfile(root, 'examples'));
  addpath(fullfile(root, 'toolbox'));
  [found, planted] = estimate_known_breaks();
  assert(isequal(found, planted), 'found breaks %s, planted %s', mat2str(found), mat2str(planted));
  figures = tempname();
  mkdir(figures);
  cleanup = onCleanup(@() rmdir(figures, 's'));
  fits = {produc_breaks(figures), 1970, 1986; grunfeld_breaks(figures), 1935, 1954};
  for f = 1:size(fits, 1)
    [fit, first, last] = fits{f, :};
    years = str2double(fit.breakLabels);
    assert(all(years > first & years <= last), 'break years %s', mat2str(years));
    assert(all(isfinite([fit.regimes.coef])) && all(isfinite([fit.regimes.se])));
  end
  assert(numel(dir(fullfile(figures, '*.png'))) == 8, 'the examples must write four plots each');
end
