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

  % A folder of this run's own: breaks_panel seeds the generators, so names drawn from rand are
  % the same in every run, and runs at the same time (other builds' tests) overwrote and deleted
  % each other's files.
  folder = tempname();
  mkdir(folder);
  cleanup = onCleanup(@() rmdir(folder, 's'));
  plots = {'coefficients', 'breaks', 'criterion', 'path'};
  cases = {plain, 'plain'; effects, 'effects'; carrying, 'carrying'; none, 'none'; ...
           narrow, 'narrow'; single, 'single'};
  for c = 1:size(cases, 1)
    [fit, name] = cases{c, :};
    prefix = fullfile(folder, name);
    figures = panelbrk_plot(fit, 'File', prefix);
    for which = plots
      check_png(sprintf('%s_%s.png', prefix, which{1}));
    end
    check_regimes(figures.coefficients, fit);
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

  bad = {{'Which', {'coefficients', 'nope'}}, 'panelbrk:invalidOption'; ...
         {'Colour', 'red'}, 'panelbrk:unknownOption'; ...
         {'File'}, 'panelbrk:nameValuePair'};
  for b = 1:size(bad, 1)
    try
      panelbrk_plot(plain, bad{b, 1}{:});
      error('test:noError', 'panelbrk_plot accepted %s', bad{b, 2});
    catch err
      assert(strcmp(err.identifier, bad{b, 2}), 'expected %s, got %s: %s', bad{b, 2}, ...
             err.identifier, err.message);
    end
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
    edges = cell2mat(cellfun(@(v) [min(v(:)), max(v(:))], bands, 'UniformOutput', false));
    for r = 1:numel(coef)
      expected = coef(r) + [-1.96, 1.96] * se(r);
      assert(any(max(abs(edges - expected), [], 2) <= 1e-12 * max(1, abs(coef(r)))), ...
             'panel %d: no 95%% band for regime %d', k, r);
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
