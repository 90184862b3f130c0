function test_examples()
  % The examples run against the built module: the simulated panel's planted breaks are found,
  % and the real data set gives breaks within its years.
  addpath(fullfile(getenv('PANELBRK_ROOT'), 'examples'));
  [found, planted] = estimate_known_breaks();
  assert(isequal(found, planted), 'found breaks %s, planted %s', mat2str(found), mat2str(planted));
  years = estimate_grunfeld_breaks();
  assert(~isempty(years) && all(years > 1935 & years <= 1954));
end
