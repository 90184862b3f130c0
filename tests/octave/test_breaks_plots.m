function test_breaks_plots()
  % Every plot is written as a PNG file without a display, for a fit with and without unit
  % effects, one without breaks, and one that carries the best fit for each number of breaks and the break
  % intervals; the plots draw the model chosen: the regime lines are the refitted coefficients
  % with their 95% bands, the final model is marked at its own criterion apart from the lasso's
  % proposal, and with unit effects no per-period points of demeaned data are drawn.
  [y, X] = breaks_panel(20, 12, [5, 9], [1, -1; -1, 1]);
  plain = panelbrk_breaks(y, X, 12, 'Names', {'const', 'slope'}, 'PeriodLabels', 2001:2012);
  [y, X] = breaks_panel(20, 12, [6], [1, -1], 'UnitEffects', true);
  effects = panelbrk_breaks(y, X, 12, 'UnitEffects', true);
  [y, X] = breaks_panel(20, 12, [], zeros(0, 2));
  none = panelbrk_breaks(y, X, 12);
  assert(isempty(none.breaks), 'the panel without breaks was given some');
  % Fields the fit may carry: here made from its own path, as a stand-in fixture.
  carrying = plain;
  counts = unique(plain.path.numBreaks);
  best = arrayfun(@(m) min(plain.path.ssr(plain.path.numBreaks == m)), counts);
  carrying.byNumBreaks = struct('numBreaks', counts, 'ssr', best, ...
                                'bic', arrayfun(@(m) min(plain.path.criterion(plain.path.numBreaks == m)), counts), ...
                                'lwz', NaN(size(counts)));
  carrying.byNumBreaks.dates = arrayfun(@(m) zeros(1, m), counts, 'UniformOutput', false);
  carrying.intervals = [plain.breaks' - 1, plain.breaks' + 1];
  carrying.intervalLevel = 0.9;
  carrying.intervalLabels = plain.periodLabels(carrying.intervals);
  % Paths over a narrow span of lambda (a factor of 1.6, and a single lambda), around the chosen
  % one: the log axes still get readable ticks.
  narrow = path_part(plain, 2:4);
  single = path_part(plain, 3);
  % Intervals that overlap, as on a real panel where [1962, 1969] and [1968, 1977] merged into
  % one grey block.
  overlapping = carrying;
  overlapping.intervals = [3, 8; 6, 11];
  overlapping.intervalLabels = plain.periodLabels(overlapping.intervals);
  % A single series clustered by unit: its standard errors are 0 (one cluster), so its regimes
  % have no band (by default a single series has HAC ones).
  randn('state', 3);
  series = panelbrk_breaks([zeros(20, 1); ones(20, 1)] + 0.3 * randn(40, 1), ones(40, 1), 40, 'SE', 'unit');
  assert(all([series.regimes.se] == 0), 'the single series fixture has standard errors');

  % A folder of this run's own: breaks_panel seeds the generators, so names drawn from rand are
  % the same in every run, and runs at the same time (other builds' tests) overwrote and deleted
  % each other's files.
  folder = tempname();
  mkdir(folder);
  cleanup = onCleanup(@() rmdir(folder, 's'));
  plots = {'coefficients', 'breaks', 'criterion', 'path'};
  cases = {plain, 'plain'; effects, 'effects'; carrying, 'carrying'; none, 'none'; ...
           narrow, 'narrow'; single, 'single'; overlapping, 'overlapping'; series, 'series'};
  for c = 1:size(cases, 1)
    [fit, name] = cases{c, :};
    prefix = fullfile(folder, name);
    figures = panelbrk_plot(fit, 'File', prefix);
    for which = plots
      check_png(sprintf('%s_%s.png', prefix, which{1}));
    end
    check_regimes(figures.coefficients, fit);
    check_break_intervals(figures.coefficients, fit);
    check_path_colours(figures.path, figures.coefficients, fit);
    check_final_marked(figures.criterion, fit.lambda, fit.criterion);
    check_final_marked(figures.breaks, numel(fit.breaks), fit.criterion);
    check_log_ticks(figures.criterion);
    check_log_ticks(figures.path);
    cellfun(@(which) close(figures.(which)), plots);
  end

  % Without an output, figures written to files are closed; 'Which' picks the plots.
  before = numel(get(0, 'Children'));
  prefix = fullfile(folder, 'one');
  panelbrk_plot(plain, 'File', prefix, 'Which', {'breaks'});
  check_png([prefix, '_breaks.png']);
  assert(numel(get(0, 'Children')) == before, 'a figure written to a file was left open');
  assert(~exist([prefix, '_path.png'], 'file'), '''Which'' drew a plot it does not name');

  % The extension chooses the format, one file per plot named <stem>_<plot>.<ext>, each of
  % that format by its first bytes, written without Octave's headless warnings (no display, no
  % Ghostscript), which are back as they were afterwards.
  signatures = {'pdf', '%PDF'; 'svg', '<?xml'; 'eps', '%!PS'; 'png', char([137, 80, 78, 71])};
  before = warning('query', 'print:nogs');
  for f = 1:size(signatures, 1)
    lastwarn('');
    [~, files] = panelbrk_plot(plain, 'File', fullfile(folder, ['fig.', signatures{f, 1}]), ...
                               'Which', {'coefficients', 'path'});
    assert(isempty(lastwarn()), 'writing %s warned: %s', signatures{f, 1}, lastwarn());
    expected = fullfile(folder, strcat({'fig_coefficients.', 'fig_path.'}, signatures{f, 1}));
    assert(isequal(files, expected), 'files %s, not %s', strjoin(files, ' '), strjoin(expected, ' '));
    for file = files
      bytes = file_bytes(file{1});
      assert(numel(bytes) > 1000 && strncmp(char(bytes), signatures{f, 2}, numel(signatures{f, 2})), ...
             '%s is not a %s file', file{1}, signatures{f, 1});
    end
  end
  assert(isequal(warning('query', 'print:nogs'), before), 'the warning states were not restored');

  % 'Size' in inches: a PDF's page and an SVG's view box in points, a PNG's pixels at 150 dpi.
  [~, files] = panelbrk_plot(plain, 'File', fullfile(folder, 'sized.pdf'), 'Which', {'path'}, ...
                             'Size', [5, 3]);
  bytes = file_bytes(files{1});
  bytes(bytes > 127) = 32;   % the binary streams, for regexp
  page = regexp(char(bytes), '/MediaBox *\[ *0 +0 +([\d.]+) +([\d.]+)', 'tokens', 'once');
  assert(isequal(round(str2double(page(:)')), [360, 216]), 'PDF page %s, not 360 x 216 points', strjoin(page, ' x '));
  [~, files] = panelbrk_plot(plain, 'File', fullfile(folder, 'sized.svg'), 'Which', {'path'}, ...
                             'Size', [5, 3]);
  box = regexp(char(file_bytes(files{1})), 'viewBox="0 0 ([\d.]+) ([\d.]+)"', 'tokens', 'once');
  assert(isequal(round(str2double(box(:)')), [360, 216]), 'SVG box %s, not 360 x 216', strjoin(box, ' x '));
  [~, files] = panelbrk_plot(plain, 'File', fullfile(folder, 'sized.png'), 'Which', {'path'}, ...
                             'Size', [5, 3]);
  bytes = double(file_bytes(files{1}));
  pixels = [bytes(17:20) * 256 .^ (3:-1:0)', bytes(21:24) * 256 .^ (3:-1:0)'];
  assert(isequal(pixels, [750, 450]), 'PNG of %d x %d pixels, not 750 x 450', pixels);

  % 'Regressors' (by name or number, in the order given), 'Names', 'Title' and 'PeriodName'.
  choices = {
    {'Regressors', {'slope'}},                {'slope'}
    {'Regressors', [2, 1]},                   {'slope', 'const'}
    {'Names', {'a', 'b'}, 'Regressors', 2},   {'b'}
  };
  for c = 1:size(choices, 1)
    figures = panelbrk_plot(plain, 'Which', 'coefficients', 'File', fullfile(folder, 'choice'), ...
                            choices{c, 1}{:});
    panels = flipud(findobj(figures.coefficients, 'type', 'axes', 'visible', 'on'));
    titles = arrayfun(@(ax) get(get(ax, 'title'), 'string'), panels, 'UniformOutput', false);
    assert(isequal(titles(:)', choices{c, 2}), 'choice %d drew the panels %s', c, strjoin(titles, ', '));
    close(figures.coefficients);
  end
  figures = panelbrk_plot(plain, 'Which', {'coefficients', 'breaks'}, 'File', fullfile(folder, 'named'), ...
                          'Title', 'Figure 2: the heading', 'PeriodName', 'Year');
  for which = {'coefficients', 'breaks'}
    assert(any(strcmp(figure_texts(figures.(which{1})), 'Figure 2: the heading')), ...
           'the %s figure has no heading', which{1});
  end
  panels = findobj(figures.coefficients, 'type', 'axes', 'visible', 'on');
  labels = arrayfun(@(ax) get(get(ax, 'xlabel'), 'string'), panels, 'UniformOutput', false);
  assert(any(strcmp(labels, 'Year')), 'no time axis is labelled Year');
  close(figures.coefficients);
  close(figures.breaks);

  % A test result: the statistic at each date (res.byDate, the module's) as the line, the 5%
  % critical value the test used as a level line, the test's date and statistic marked.
  [y, X] = breaks_panel(20, 12, 6, [0.4, -0.3]);
  tests = {panelbrk_test(y, X, 12, 'Replications', 99, 'PeriodLabels', 2001:2012), ...
           panelbrk_test(y(1:48), X(1:48, :), 12, 'Statistic', 'f')};
  for t = 1:numel(tests)
    res = tests{t};
    [figures, files] = panelbrk_plot(res, 'File', fullfile(folder, 'test.svg'));
    assert(isequal(files, {fullfile(folder, 'test_statistic.svg')}), 'the test''s file is %s', files{1});
    bytes = file_bytes(files{1});
    assert(strncmp(char(bytes), '<?xml', 5), 'the test''s plot is not SVG');
    lines = findobj(figures.statistic, 'type', 'line');
    ydata = get(lines, 'ydata');
    xdata = get(lines, 'xdata');
    admissible = isfinite(res.byDate);
    x = res.periodValues;
    assert(any(cellfun(@(v) isequal(v(isfinite(v)), res.byDate(admissible)), ydata)), ...
           'test %d: no line draws res.byDate', t);
    assert(any(cellfun(@(v) numel(v) == 2 && all(v == res.criticalValues(2)), ydata)), ...
           'test %d: no line at the 5%% critical value %g', t, res.criticalValues(2));
    assert(any(cellfun(@(a, b) isequal(a, x(res.dates)) && isequal(b, res.statistic), xdata, ydata)), ...
           'test %d: the test''s date and statistic are not marked', t);
    close(figures.statistic);
  end
  refusals = {
    @() panelbrk_plot(panelbrk_test(y, X, 12, 'Breaks', 2, 'Replications', 9)),  'panelbrk:invalidFit',    'Breaks'
    @() panelbrk_plot(panelbrk_test(y, X, 12, 'Test', 'udmax', 'Replications', 9)), 'panelbrk:invalidFit', 'udmax'
    @() panelbrk_plot(res, 'Which', 'path'),                                    'panelbrk:invalidOption', 'statistic'
    @() panelbrk_plot(res, 'Regressors', 1),                                    'panelbrk:invalidOption', 'test result'
  };
  for r = 1:size(refusals, 1)
    try
      refusals{r, 1}();
      error('test:noError', 'refusal %d was accepted', r);
    catch err
      assert(strcmp(err.identifier, refusals{r, 2}) && ~isempty(strfind(err.message, refusals{r, 3})), ...
             'refusal %d: %s: %s', r, err.identifier, err.message);
    end
  end

  bad = {{'Which', {'coefficients', 'nope'}}, 'panelbrk:invalidOption'; ...
         {'Colour', 'red'}, 'panelbrk:unknownOption'; ...
         {'File'}, 'panelbrk:nameValuePair'; ...
         {'File', fullfile(folder, 'x.jpg')}, 'panelbrk:invalidOption'; ...
         {'File', 5}, 'panelbrk:invalidOption'; ...
         {'File', fullfile(folder, 'x-missing', 'fig.pdf')}, 'panelbrk:invalidOption'; ...
         {'Size', [0, 3]}, 'panelbrk:invalidOption'; ...
         {'Size', 5}, 'panelbrk:invalidOption'; ...
         {'Regressors', {'nope'}}, 'panelbrk:invalidOption'; ...
         {'Regressors', 3}, 'panelbrk:invalidOption'; ...
         {'Regressors', [1, 1]}, 'panelbrk:invalidOption'; ...
         {'Names', {'a'}}, 'panelbrk:invalidOption'; ...
         {'Title', 5}, 'panelbrk:invalidOption'; ...
         {'PeriodName', {'Year'}}, 'panelbrk:invalidOption'};
  for b = 1:size(bad, 1)
    try
      panelbrk_plot(plain, bad{b, 1}{:});
      error('test:noError', 'panelbrk_plot accepted %s', bad{b, 2});
    catch err
      assert(strcmp(err.identifier, bad{b, 2}), 'expected %s, got %s: %s', bad{b, 2}, ...
             err.identifier, err.message);
    end
  end
  assert(isempty(dir(fullfile(folder, 'x*'))), 'a refused call wrote a file');
end

function bytes = file_bytes(file)
  handle = fopen(file, 'r');
  assert(handle >= 0, 'no file %s', file);
  bytes = fread(handle, Inf, '*uint8')';
  fclose(handle);
end

% The strings of every text object in a figure (titles, labels, the key's entries).
function strings = figure_texts(figure)
  texts = findall(figure, 'type', 'text');
  strings = get(texts, 'string');
  if ~iscell(strings)
    strings = {strings};
  end
end

% Each break's interval is a bar of its own at its own height below the coefficients, in the
% break's colour (the colour of its dashed line), from the interval's first to its last
% admitted first period (each at the half period before it, where the break line is drawn).
function check_break_intervals(figure, fit)
  m = numel(fit.breaks);
  x = fit.periodValues(:);
  half = min([diff(x); 2]) / 2;
  hasIntervals = isfield(fit, 'intervals') && ~isempty(fit.intervals);
  panels = findobj(figure, 'type', 'axes', 'visible', 'on');
  for ax = panels(:)'
    lines = findobj(ax, 'type', 'line');
    colours = zeros(m, 3);
    heights = NaN(m, 1);
    for b = 1:m
      at = x(fit.breaks(b)) - half;
      dashed = lines(arrayfun(@(h) strcmp(get(h, 'linestyle'), '--') && ...
                                   all(get(h, 'xdata') == at), lines));
      assert(numel(dashed) == 1, 'break %d: %d dashed lines at its date', b, numel(dashed));
      colours(b, :) = get(dashed, 'color');
      if ~hasIntervals
        continue;
      end
      ends = x(fit.intervals(b, :))' - half;
      bar = lines(arrayfun(@(h) isequal(get(h, 'xdata'), ends) && ...
                                isequal(get(h, 'color'), colours(b, :)) && get(h, 'linewidth') == 2, lines));
      assert(numel(bar) == 1, 'break %d: no bar in its colour over its interval', b);
      ydata = get(bar, 'ydata');
      heights(b) = ydata(1);
    end
    assert(size(unique(colours, 'rows'), 1) == m, 'two breaks share a colour');
    known = heights(isfinite(heights));
    assert(numel(unique(known)) == numel(known), 'two intervals share a height');
  end
end

% The path plot draws every final break in the colour of its line in the coefficients plot,
% each marked break in a colour of its own.
function check_path_colours(path, coefficients, fit)
  x = fit.periodValues(:);
  half = min([diff(x); 2]) / 2;
  plotted = findobj(path, 'type', 'axes', 'visible', 'on', '-not', 'tag', 'legend');
  thick = findobj(plotted, 'type', 'line', 'linewidth', 2.5);
  if isempty(thick)
    assert(isempty(fit.breaks), 'the path draws none of the breaks');
    return;
  end
  pathColours = cell2mat(reshape(arrayfun(@(h) get(h, 'color'), thick, 'UniformOutput', false), [], 1));
  assert(size(unique(pathColours, 'rows'), 1) == numel(thick), 'two marked breaks share a colour');
  panel = findobj(coefficients, 'type', 'axes', 'visible', 'on');
  for b = 1:numel(fit.breaks)
    dashed = findobj(panel(1), 'type', 'line', 'linestyle', '--');
    dashed = dashed(arrayfun(@(h) all(get(h, 'xdata') == x(fit.breaks(b)) - half), dashed));
    assert(any(all(pathColours == get(dashed, 'color'), 2)), ...
           'break %d has another colour on the path than in the coefficients', b);
  end
end

% A whole PNG image: its signature first and its end chunk (IEND with its CRC) last, so that a
% file cut short fails here by name.
function check_png(file)
  handle = fopen(file, 'r');
  assert(handle >= 0, 'no file %s', file);
  bytes = fread(handle, Inf, '*uint8')';
  fclose(handle);
  delete(file);
  signature = uint8([137, 80, 78, 71, 13, 10, 26, 10]);
  ending = uint8([0, 0, 0, 0, double('IEND'), 174, 66, 96, 130]);
  assert(numel(bytes) > 2000 && isequal(bytes(1:8), signature), '%s is not a PNG image', file);
  assert(isequal(bytes(end - 11:end), ending), '%s is cut short (no end chunk)', file);
end

% Each panel's thick line is the refitted regimes; its band spans coef +- 1.96 se; with unit
% effects no markers of per-period fits are drawn.
function check_regimes(figure, fit)
  panels = flipud(findobj(figure, 'type', 'axes', 'visible', 'on', '-not', 'tag', 'legend'));
  assert(numel(panels) == fit.K, 'expected %d coefficient panels, found %d', fit.K, numel(panels));
  for k = 1:fit.K
    steps = findobj(panels(k), 'type', 'line', 'linewidth', 2.5);
    assert(numel(steps) == 1, 'panel %d: one regime line expected', k);
    levels = get(steps, 'ydata');
    levels = levels(isfinite(levels));
    coef = arrayfun(@(r) r.coef(k), fit.regimes);
    se = arrayfun(@(r) r.se(k), fit.regimes);
    assert(max(abs(levels(:)' - kron(coef, [1, 1]))) == 0, 'panel %d: the regime line is not the refit', k);
    bands = get(findobj(panels(k), 'type', 'patch'), 'ydata');
    if ~iscell(bands)
      bands = {bands};
    end
    bands = bands(~cellfun(@isempty, bands));
    edges = cell2mat(cellfun(@(v) [min(v(:)), max(v(:))], bands(:), 'UniformOutput', false));
    edges = reshape(edges, [], 2);
    banded = isfinite(se) & se > 0;
    assert(size(edges, 1) == nnz(banded), 'panel %d: %d bands for %d regimes with a standard error', ...
           k, size(edges, 1), nnz(banded));
    for r = find(banded)
      expected = coef(r) + [-1.96, 1.96] * se(r);
      assert(any(max(abs(edges - expected), [], 2) <= 1e-12 * max(1, abs(coef(r)))), ...
             'panel %d: no 95%% band for regime %d', k, r);
    end
    if ~all(banded)
      assert(any(strcmp(figure_texts(figure), 'no band: standard error 0 or NaN')), ...
             'panel %d: the key does not say why a band is missing', k);
    end
    dots = findobj(panels(k), 'type', 'line', 'marker', 'o');
    assert(isempty(dots) == fit.unitEffects, 'panel %d: per-period points %s', k, ...
           ifelse_text(fit.unitEffects, 'drawn with unit effects', 'missing'));
  end
end

% Some panel holds a marker at (x, value): the final model, not only the lasso's point.
function check_final_marked(figure, x, value)
  marks = findobj(figure, 'type', 'line');
  found = false;
  for h = marks(:)'
    if ~any(strcmp(get(h, 'marker'), {'d', 'diamond'}))
      continue;
    end
    found = found || (isequal(get(h, 'xdata'), x) && abs(get(h, 'ydata') - value) <= 1e-9 * abs(value));
  end
  assert(found, 'the final model (%g, %g) is not marked', x, value);
end

% The fit with only the lambdas keep of its path (the chosen one among them).
function fit = path_part(fit, keep)
  assert(any(fit.path.lambda(keep) == fit.lambda), 'the chosen lambda must stay');
  for name = {'lambda', 'numBreaks', 'ssr', 'criterion', 'breaks'}
    fit.path.(name{1}) = fit.path.(name{1})(keep);
  end
  fit.changeNorms = fit.changeNorms(:, keep);
end

% Every log axis of the figure shows at least three ticks within its limits, each labelled.
function check_log_ticks(figure)
  panels = findobj(figure, 'type', 'axes', 'visible', 'on', '-not', 'tag', 'legend');
  for ax = panels(:)'
    for which = {'x', 'y'}
      if ~strcmp(get(ax, [which{1}, 'scale']), 'log')
        continue;
      end
      limits = get(ax, [which{1}, 'lim']);
      ticks = get(ax, [which{1}, 'tick']);
      shown = ticks(ticks >= limits(1) & ticks <= limits(2));
      assert(numel(shown) >= 3, 'a log %s axis over [%g, %g] shows the ticks %s', which{1}, ...
             limits(1), limits(2), mat2str(shown, 3));
      labels = get(ax, [which{1}, 'ticklabel']);
      assert(isempty(labels) || numel(cellstr(labels)) == numel(ticks), ...
             'the %s ticks and their labels differ in number', which{1});
    end
  end
end

function text = ifelse_text(condition, yes, no)
  text = no;
  if condition
    text = yes;
  end
end
