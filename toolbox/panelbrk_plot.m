function varargout = panelbrk_plot(result, varargin)
%PANELBRK_PLOT Plots of a panelbrk_breaks fit (the regimes chosen, the criterion against the
%   number of breaks and against lambda, the lambda path of every change) or of a panelbrk_test
%   result (the statistic of one break at every date with its critical value), on screen or
%   written to PDF, SVG, EPS or PNG files for a paper.
%
%   figures = panelbrk_plot(fit)
%   figures = panelbrk_plot(res)
%   [figures, files] = panelbrk_plot(..., 'File', name, Name, Value, ...)
%
%   Plots of a fit ('Which')
%     'coefficients'  one panel per regressor: the refitted coefficient of every regime (thick
%                     steps; a regressor held by 'Constant' has one across the regimes, and its
%                     title says so) with its 95% band (coefficient +- 1.96 standard errors as
%                     'SE' chose, shaded; no band where a standard error is 0 or NaN, and the
%                     key says so), each break in its own colour: a dashed line where the new
%                     regime begins and, when the fit has date intervals, a bar with end marks
%                     over the break's interval in a row of its own below the coefficients (the
%                     date marked on it, the break's label beside it, or atop its line where
%                     the bar leaves no room), so that overlapping intervals stay apart. Also
%                     the least-squares fit of each period alone (dots); with unit effects the
%                     dots are left out: they would come from data demeaned within units, not
%                     from the fitted model.
%     'breaks'        the criterion and the SSR against the number of breaks: the best break
%                     dates for each number (fit.byNumBreaks) when the fit has them, else the
%                     break sets the lambda path visited; the final model is marked.
%     'criterion'     the criterion and the number of breaks against lambda; marks the lasso's
%                     proposal (the chosen lambda's breaks) and, at the same lambda, the final
%                     model (the least-SSR partition of the chosen number of breaks, with unit
%                     effects too).
%     'path'          the norm of every change (standardised units, log scale; exact zeros are
%                     not drawn) along the lambda grid; every final and lasso break in its own
%                     colour with its own key entry (the final breaks in the colours of the
%                     'coefficients' plot, solid; the lasso's others dashed), and a dashed
%                     line at the chosen lambda.
%     default: all four.
%
%   Plot of a test result ('Which', 'statistic', the only one): for panelbrk_test's 'sup' test
%   with one break (the default test), the statistic with the break at every admissible date
%   (res.byDate, computed by the test), the 5% critical value the test uses (the bootstrap's
%   quantile or the asymptotic one, res.criticalValues(2)) as a dashed line, and the test's
%   date and statistic marked. The Wald statistic of the test is the one at the date of least
%   SSR, which need not be the largest of the sequence (the F statistic's is); the key says so
%   where they differ. Other tests are refused (panelbrk:invalidFit).
%
%   Options (name-value pairs)
%     'Which'       a plot name or a cell array of them (above)
%     'File'        a file name: its extension chooses the format, '.pdf', '.svg', '.eps'
%                   (vector graphics) or '.png' (150 dots per inch); without an extension,
%                   PNG. Each plot goes to its own file, <name>_<plot>.<ext>: 'File',
%                   'fig.pdf' writes fig_coefficients.pdf, fig_breaks.pdf, fig_criterion.pdf
%                   and fig_path.pdf (a test result: fig_statistic.pdf), in a folder that
%                   exists. The figures are drawn invisibly, so this works without a display
%                   (octave-cli with gnuplot). In Octave the formats are written with
%                   gnuplot's cairo terminals (pdfcairo, svg, epscairo, pngcairo), which need
%                   no Ghostscript.
%     'Size'        [width, height] of every figure drawn, in inches (a figure for a page of
%                   text: 6.5 wide at most); default by plot: 6.4 x 5.4 for 'breaks' and
%                   'criterion', 6.4 x 4.6 for 'path', 6.4 x 4.2 for 'statistic', and for
%                   'coefficients' 2.4 per row of panels (one column up to 3 regressors, 6.4
%                   wide; two columns beyond, 8.4 wide) plus the key.
%     'Title'       a heading above the plots of every figure drawn; default none
%     'PeriodName'  the name of the periods for the time axes, e.g. 'Year'; default 'period'
%     'Regressors'  the regressors of 'coefficients', by name (fit.names) or column number;
%                   default all
%     'Names'       the regressors' names in 'coefficients', one per column of X (fit.K),
%                   instead of fit.names
%
%   figures is a struct with one figure handle per plot drawn, files a cell array of the files
%   written (in the order of 'Which'). Figures written to files are closed, unless figures is
%   requested: then they stay open (invisible) for further changes. Octave's warnings that
%   printing without a display gives ("using the gnuplot graphics toolkit is discouraged",
%   "'gs' (Ghostscript) binary is not available") are silenced while panelbrk_plot draws: the
%   formats it writes need neither a display nor Ghostscript.
%
%   Errors: panelbrk:invalidFit (neither a panelbrk_breaks fit nor a 'sup' test with one break
%   from panelbrk_test, or a fit changed so that its breaks or intervals are not periods of its
%   panel, or its regimes do not match its breaks), panelbrk:tooFewInputs (no fit),
%   panelbrk:tooManyOutputs (more than two outputs), panelbrk:unknownOption,
%   panelbrk:nameValuePair, panelbrk:invalidOption (a plot 'Which' does not know, 'File' with
%   another extension or in a folder that does not exist, 'Size' not two positive numbers,
%   'Regressors' naming a regressor the fit does not have or one twice, 'Names' not K texts,
%   'Title' or 'PeriodName' not text, 'Regressors' or 'Names' for a test result).
%
%   See also PANELBRK_BREAKS, PANELBRK_TEST, PANELBRK_SUMMARY.

  check_call('panelbrk_plot', nargin, 1, nargout, 2, ...
             'panelbrk_plot(fit) or [figures, files] = panelbrk_plot(fit or res, Name, Value)');
  isTest = is_test_result(result);
  if isTest
    check_test_result(result);
    known = {'statistic'};
  else
    check_fit(result, 'panelbrk_plot');
    known = {'coefficients', 'breaks', 'criterion', 'path'};
  end
  defaults = struct('Which', {known}, 'File', '', 'Size', [], 'Title', '', ...
                    'PeriodName', 'period', 'Regressors', [], 'Names', {{}});
  [opts, given] = parse_options(defaults, varargin, 'panelbrk_plot');
  opts = check_plot_options(opts, given, result, isTest, known);
  [stem, format] = file_format(opts.File);
  restore = quiet_print_warnings();
  visible = 'on';
  if ~isempty(stem)
    visible = 'off';
  end
  figures = struct();
  files = cell(1, 0);
  for n = 1:numel(opts.Which)
    kind = opts.Which{n};
    h = figure('Visible', visible, 'Color', 'w');
    switch kind
      case 'coefficients'
        sizeIn = plot_coefficients(result, opts);
      case 'breaks'
        sizeIn = plot_breaks(result, opts);
      case 'criterion'
        sizeIn = plot_criterion(result, opts);
      case 'path'
        sizeIn = plot_path(result, opts);
      case 'statistic'
        sizeIn = plot_statistic(result, opts);
    end
    figures.(kind) = h;
    if ~isempty(stem)
      files{end + 1} = sprintf('%s_%s.%s', stem, kind, format);
      write_figure(h, files{end}, format, sizeIn);
      if nargout == 0
        close(h);
      end
    end
  end
  varargout{1} = figures;
  varargout{2} = files;
end

function check_test_result(res)
  needed = {'byDate', 'criticalValues', 'levels', 'dates', 'periodLabels', 'periodValues', ...
            'statisticName', 'method', 'replications'};
  missing = needed(~isfield(res, needed));
  if ~isempty(missing)
    error('panelbrk:invalidFit', ['panelbrk_plot takes a fit of panelbrk_breaks or a result of ', ...
          'panelbrk_test; the test result given lacks the fields %s.'], strjoin(missing, ', '));
  end
  if isempty(res.byDate)
    error('panelbrk:invalidFit', ['panelbrk_plot draws the statistic at every date of the ''sup'' ', ...
          'test with one break; this result is of the ''%s'' test with %d break(s). Plot ', ...
          'panelbrk_test(..., ''Test'', ''sup'', ''Breaks'', 1).'], res.test, numel(res.dates));
  end
end

function opts = check_plot_options(opts, given, result, isTest, known)
  which = opts.Which;
  if ischar(which)
    which = {which};
  end
  if ~iscellstr(which) || ~all(ismember(which, known))
    error('panelbrk:invalidOption', '''Which'' must name plots among: %s.', strjoin(known, ', '));
  end
  opts.Which = which;
  if isa(opts.File, 'string') && isscalar(opts.File)
    opts.File = char(opts.File);
  end
  if ~ischar(opts.File) || (~isempty(opts.File) && size(opts.File, 1) ~= 1)
    error('panelbrk:invalidOption', '''File'' must be a file name (text), e.g. ''figure.pdf''.');
  end
  opts.Title = text_option(opts.Title, 'Title');
  opts.PeriodName = text_option(opts.PeriodName, 'PeriodName');
  if ~isempty(opts.Size) && (~isnumeric(opts.Size) || numel(opts.Size) ~= 2 || ...
                             ~all(isfinite(opts.Size)) || any(opts.Size <= 0))
    error('panelbrk:invalidOption', ['''Size'' must be [width, height] in inches (two positive ', ...
          'numbers), e.g. [6.5, 4].']);
  end
  opts.Size = double(opts.Size(:)');
  if isTest
    for name = {'Regressors', 'Names'}
      if ismember(name{1}, given)
        error('panelbrk:invalidOption', ['''%s'' chooses the panels of a fit''s coefficients; ', ...
              'a test result has none.'], name{1});
      end
    end
    return;
  end
  names = result.names;
  if ismember('Names', given)
    if ~iscellstr(opts.Names) || numel(opts.Names) ~= result.K
      error('panelbrk:invalidOption', ['''Names'' must be a cell array of %d texts, one per ', ...
            'column of X.'], result.K);
    end
    names = opts.Names(:)';
  end
  opts.names = names;
  opts.regressors = regressor_columns(opts.Regressors, result.names, result.K);
end

function value = text_option(value, name)
  if isa(value, 'string') && isscalar(value)
    value = char(value);
  end
  if ~ischar(value) || (~isempty(value) && size(value, 1) ~= 1)
    error('panelbrk:invalidOption', '''%s'' must be text.', name);
  end
end

% The columns 'Regressors' picks: names of the fit or column numbers, each once, in the order
% given; all when empty.
function columns = regressor_columns(chosen, names, K)
  if isempty(chosen)
    columns = 1:K;
    return;
  end
  if ischar(chosen) || (isa(chosen, 'string') && isscalar(chosen))
    chosen = cellstr(chosen);
  end
  if iscellstr(chosen)
    [found, columns] = ismember(chosen(:)', names);
    if ~all(found)
      error('panelbrk:invalidOption', ['''Regressors'' names %s, which the fit does not have; ', ...
            'its regressors are: %s.'], strjoin(chosen(~found), ', '), strjoin(names, ', '));
    end
  elseif isnumeric(chosen) && all(chosen(:) == round(chosen(:))) && all(chosen(:) >= 1 & chosen(:) <= K)
    columns = double(chosen(:)');
  else
    error('panelbrk:invalidOption', ['''Regressors'' must be names of the fit''s regressors ', ...
          '(%s) or column numbers from 1 to %d.'], strjoin(names, ', '), K);
  end
  if numel(unique(columns)) ~= numel(columns)
    error('panelbrk:invalidOption', '''Regressors'' names a regressor twice.');
  end
end

% The stem and format of 'File': the extension chooses the format, none means PNG.
function [stem, format] = file_format(file)
  stem = '';
  format = '';
  if isempty(file)
    return;
  end
  [folder, name, extension] = fileparts(file);
  formats = {'pdf', 'svg', 'eps', 'png'};
  format = lower(strrep(extension, '.', ''));
  if isempty(format)
    format = 'png';
  elseif ~ismember(format, formats)
    error('panelbrk:invalidOption', ['''File'' ends in ''%s'': panelbrk_plot writes .pdf, .svg ', ...
          'or .eps (vector graphics) or .png, chosen by the extension (none: PNG). For another ', ...
          'format, write PNG or PDF and convert it.'], extension);
  end
  if ~isempty(folder) && ~exist(folder, 'dir')
    error('panelbrk:invalidOption', ['''File'' is in the folder ''%s'', which does not exist: ', ...
          'create it first (mkdir).'], folder);
  end
  stem = fullfile(folder, name);
end

% Octave's warnings of every plot on a machine without a display or Ghostscript, off until the
% returned object is cleared (the formats written need neither).
function restore = quiet_print_warnings()
  ids = {'Octave:gnuplot-graphics', 'print:nogs'};
  states = warning('query', ids{1});
  for n = 1:numel(ids)
    states(n) = warning('query', ids{n});
    warning('off', ids{n});
  end
  restore = onCleanup(@() warning(states));
end

% Writes figure h at sizeIn inches in format (file_format) without Ghostscript: Octave's cairo
% devices, MATLAB's own. Octave's gnuplot draws the fonts of PDF and EPS at 2/3 of their size,
% those of -S PNG by the width over 6 screen inches rather than dpi/72, and the markers of the
% vector formats at twice theirs: all undone for the print, so that every format shows the
% figure at its nominal sizes (fonts as SVG, markers as PNG).
function write_figure(h, file, format, sizeIn)
  set(h, 'PaperUnits', 'inches', 'PaperSize', sizeIn, 'PaperPosition', [0, 0, sizeIn]);
  octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  dpi = 150;
  pixels = round(sizeIn * dpi);
  devices = struct('pdf', {{'-dpdfcairo'}}, 'svg', {{'-dsvg'}}, 'eps', {{'-depscairo'}}, ...
                   'png', {{'-dpngcairo', sprintf('-S%d,%d', pixels)}});
  factors = struct('pdf', 1.5, 'svg', 1, 'eps', 1.5, ...
                   'png', (dpi / 72) / (pixels(1) / 6 / get(0, 'ScreenPixelsPerInch')));
  if ~octave
    devices = struct('pdf', {{'-dpdf'}}, 'svg', {{'-dsvg'}}, 'eps', {{'-depsc'}}, ...
                     'png', {{'-dpng', sprintf('-r%d', dpi)}});
    factors = struct('pdf', 1, 'svg', 1, 'eps', 1, 'png', 1);
  end
  markers = findall(h, 'Type', 'line');
  markerSizes = get(markers, 'MarkerSize');
  if ~iscell(markerSizes)
    markerSizes = {markerSizes};
  end
  markerFactor = 1;
  if octave && ~strcmp(format, 'png')
    markerFactor = 0.5;
  end
  % A legend redraws its samples from the lines it keys: its own lines may go meanwhile.
  for n = 1:numel(markers)
    if ishghandle(markers(n))
      set(markers(n), 'MarkerSize', markerSizes{n} * markerFactor);
    end
  end
  texts = findall(h, '-property', 'FontSize');
  sizes = get(texts, 'FontSize');
  if ~iscell(sizes)
    sizes = {sizes};
  end
  % Text objects before axes, whose change resets their titles and labels.
  isAxes = strcmp(get(texts, 'Type'), 'axes');
  order = [find(~isAxes(:))', find(isAxes(:))'];
  factor = factors.(format);
  for n = order
    set(texts(n), 'FontSize', sizes{n} * factor);
  end
  device = devices.(format);
  print(h, device{:}, file);
  for n = order
    set(texts(n), 'FontSize', sizes{n});
  end
  for n = 1:numel(markers)
    if ishghandle(markers(n))
      set(markers(n), 'MarkerSize', markerSizes{n});
    end
  end
end

function colours = palette()
  colours = struct('regime', [0.0, 0.27, 0.55], 'band', [0.80, 0.86, 0.94], ...
                   'dots', [0.35, 0.35, 0.35], 'line', [0.0, 0.27, 0.55], ...
                   'final', [0.84, 0.37, 0.0], 'lasso', [0.90, 0.62, 0.0], ...
                   'other', [0.75, 0.75, 0.75], 'critical', [0.80, 0.1, 0.1]);
end

% The colour of the n-th break (colour-blind safe, after Okabe and Ito), repeating after eight.
function colour = break_colour(n)
  colours = [0.84, 0.37, 0.00; 0.00, 0.62, 0.45; 0.80, 0.47, 0.65; 0.90, 0.62, 0.00; ...
             0.34, 0.71, 0.91; 0.00, 0.00, 0.00; 0.60, 0.40, 0.20; 0.50, 0.50, 0.00];
  colour = colours(mod(n - 1, size(colours, 1)) + 1, :);
end

% The figure's size in inches ('Size', else the plot's default) and the strip at its top for
% the heading and a key of the given entries in columns; gives the figure its size on screen.
function layout = figure_layout(opts, default, entries, keyColumns)
  sizeIn = default;
  if ~isempty(opts.Size)
    sizeIn = opts.Size;
  end
  set(gcf, 'Position', [100, 100, round(100 * sizeIn)]);
  titleIn = 0.35 * ~isempty(opts.Title);
  keyRows = ceil(numel(entries) / keyColumns);
  keyIn = 0.25 * keyRows + 0.1 * (keyRows > 0);
  layout = struct('size', sizeIn, 'top', titleIn + keyIn, 'titleIn', titleIn, 'keyIn', keyIn, ...
                  'keyColumns', keyColumns);
  if titleIn > 0
    axes('Position', [0, 1 - titleIn / sizeIn(2), 1, titleIn / sizeIn(2)], 'Visible', 'off');
    text(0.5, 0.45, opts.Title, 'Units', 'normalized', 'HorizontalAlignment', 'center', ...
         'FontWeight', 'bold', 'FontSize', 12, 'Interpreter', 'none');
  end
  draw_key(entries, layout);
end

% The label of break b at the top of its dashed line, beside it.
function label_line(fit, b, at, half, limits)
  text(at + half / 4, limits(2), fit.periodLabels{fit.breaks(b)}, 'Color', break_colour(b), ...
       'FontSize', 8, 'VerticalAlignment', 'top', 'Interpreter', 'none');
end

% As many key columns of the figure's width as its longest label leaves room for (about 0.085
% inches a character at the key's 9 points, and 0.75 for the sample and the gaps).
function columns = key_columns(entries, width)
  longest = max(cellfun(@(entry) numel(entry{1}), entries));
  columns = max(1, min(numel(entries), floor(width / (0.085 * longest + 0.75))));
end

% Axes of panel k in a rows x columns grid below the layout's top strip, with margins in
% inches for the tick labels, the title above and the axis label below.
function position = panel_position(k, rows, columns, layout)
  row = ceil(k / columns);
  column = k - (row - 1) * columns;
  W = layout.size(1);
  H = layout.size(2);
  cellW = W / columns;
  cellH = (H - layout.top) / rows;
  left = 1.05;
  right = 0.35;
  below = 0.65;
  above = 0.45;
  position = [((column - 1) * cellW + left) / W, (H - layout.top - row * cellH + below) / H, ...
              max(cellW - left - right, 0.5) / W, max(cellH - below - above, 0.4) / H];
end

% One key for all panels in the layout's strip, in its columns. Each entry is a cell {label,
% plot arguments...} (thick lines stand for shaded areas; no plot arguments: text only).
function draw_key(entries, layout)
  if isempty(entries)
    return;
  end
  H = layout.size(2);
  axes('Position', [0, 1 - layout.top / H, 1, layout.keyIn / H], 'Visible', 'off', ...
       'XLim', [0, 1], 'YLim', [0, 1]);
  hold on;
  columnWidth = 1 / layout.keyColumns;
  sample = 0.35 / layout.size(1);   % the sample line, 0.35 inches
  for n = 1:numel(entries)
    row = ceil(n / layout.keyColumns);
    column = n - (row - 1) * layout.keyColumns;
    x = (column - 1) * columnWidth + 0.15 / layout.size(1);
    y = 1 - (row - 0.5) * 0.25 / layout.keyIn;   % rows of 0.25 inches from the top
    style = entries{n}(2:end);
    if ~isempty(style)
      if isempty(strfind(style{1}, '-'))
        plot(x + sample / 2, y, style{:});
      else
        plot([x, x + sample], [y, y], style{:});
      end
    end
    text(x + sample + 0.08 / layout.size(1), y, entries{n}{1}, 'FontSize', 9, 'Interpreter', 'none', ...
         'VerticalAlignment', 'middle');
  end
  hold off;
  set(gca, 'XLim', [0, 1], 'YLim', [0, 1]);
end

function level = interval_level(fit)
  level = 0.95;
  if isfield(fit, 'intervalLevel') && ~isempty(fit.intervalLevel)
    level = fit.intervalLevel;
  end
end

% Each break's interval as x spans (m x 2), NaN where the fit has no intervals (check_fit has
% made sure of the periods).
function spans = break_spans(fit, x, half)
  spans = NaN(numel(fit.breaks), 2);
  if isfield(fit, 'intervals') && ~isempty(fit.intervals)
    spans = [x(fit.intervals(:, 1)) - half, x(fit.intervals(:, 2)) - half];
  end
end

function sizeIn = plot_coefficients(fit, opts)
  c = palette();
  x = fit.periodValues(:);
  half = min([diff(x); 2]) / 2;
  columns = opts.regressors;
  count = numel(columns);
  panelsAcross = 1 + (count > 3);
  rows = ceil(count / panelsAcross);
  m = numel(fit.breaks);
  edgesAt = x(fit.breaks) - half;
  spans = break_spans(fit, x, half);
  showDots = ~fit.unitEffects;
  R = numel(fit.regimes);
  coef = reshape([fit.regimes.coef], [], R);
  se = reshape([fit.regimes.se], [], R);
  banded = isfinite(se) & se > 0;

  entries = {};
  if any(any(banded(columns, :)))
    entries{end + 1} = {'95% band of the regime', '-', 'Color', c.band, 'LineWidth', 8};
  end
  if ~all(all(banded(columns, :)))
    entries{end + 1} = {'no band: standard error 0 or NaN'};
  end
  entries{end + 1} = {'regime (refitted)', '-', 'Color', c.regime, 'LineWidth', 2.5};
  if showDots
    entries{end + 1} = {'each period alone', 'o', 'Color', c.dots, 'MarkerSize', 4};
  end
  level = 100 * interval_level(fit);
  if m > 0
    label = 'break (a colour each)';
    if any(all(isfinite(spans), 2))
      label = sprintf('break and its %g%% interval', level);
    end
    entries{end + 1} = {label, '--', 'Color', [0.2, 0.2, 0.2], 'LineWidth', 1.2};
  end
  width = 6.4 + 2 * (panelsAcross > 1);
  keyColumns = key_columns(entries, width);
  keyRows = ceil(numel(entries) / keyColumns);
  default = [width, 2.4 * rows + 0.25 * keyRows + 0.1 + 0.35 * ~isempty(opts.Title)];
  layout = figure_layout(opts, default, entries, keyColumns);
  sizeIn = layout.size;

  for n = 1:count
    k = columns(n);
    position = panel_position(n, rows, panelsAcross, layout);
    axesInches = position(3) * layout.size(1);
    axes('Position', position);
    hold on;
    lower = coef(k, :) - 1.96 * se(k, :);
    upper = coef(k, :) + 1.96 * se(k, :);
    values = [coef(k, :)'; lower(banded(k, :))'; upper(banded(k, :))'];
    if showDots
      values = [values; fit.unpenalised(:, k)];
    end
    values = values(isfinite(values));
    limits = [min(values), max(values)];
    if isempty(values) || limits(2) <= limits(1)
      limits = mean(coef(k, :)) + [-1, 1];
    end
    limits = limits + [-0.08, 0.1] * diff(limits);
    % Below the coefficients a row for each break that has an interval, at its own height.
    rowsOfIntervals = find(all(isfinite(spans), 2))';
    step = 0.09 * diff(limits);
    bottom = limits(1) - step * (numel(rowsOfIntervals) + 0.3 * ~isempty(rowsOfIntervals));
    for r = 1:R
      if ~banded(k, r)
        continue;
      end
      left = x(fit.regimes(r).first) - half;
      right = x(fit.regimes(r).last) + half;
      fill([left, right, right, left], [lower(r), lower(r), upper(r), upper(r)], c.band, ...
           'EdgeColor', 'none');
    end
    if showDots
      plot(x, fit.unpenalised(:, k), 'o', 'Color', c.dots, 'MarkerSize', 4);
    end
    [sx, sy] = regime_steps(fit, x, half, coef(k, :));
    plot(sx, sy, '-', 'Color', c.regime, 'LineWidth', 2.5);
    for b = 1:m
      lineBottom = limits(1);
      at = find(rowsOfIntervals == b);
      if ~isempty(at)
        y = limits(1) - step * (at - 0.3);
        lineBottom = y;
        tick = 0.3 * step;
        plot(spans(b, :), [y, y], '-', 'Color', break_colour(b), 'LineWidth', 2);
        plot(spans(b, [1, 1, 1, 2, 2]), [y - tick, y + tick, NaN, y - tick, y + tick], '-', ...
             'Color', break_colour(b), 'LineWidth', 1.5);
        plot(edgesAt(b), y, 's', 'Color', break_colour(b), 'MarkerFaceColor', break_colour(b), ...
             'MarkerSize', 4);
        % The break's label beside its bar on a side with room, else atop its line.
        label = fit.periodLabels{fit.breaks(b)};
        labelWidth = (0.075 * numel(label) + 0.1) / axesInches * (x(end) - x(1) + 2 * half);
        if x(end) + half - spans(b, 2) >= labelWidth
          text(spans(b, 2) + half / 4, y, label, 'Color', break_colour(b), 'FontSize', 8, ...
               'VerticalAlignment', 'middle', 'Interpreter', 'none');
        elseif spans(b, 1) - (x(1) - half) >= labelWidth
          text(spans(b, 1) - half / 4, y, label, 'Color', break_colour(b), 'FontSize', 8, ...
               'VerticalAlignment', 'middle', 'HorizontalAlignment', 'right', 'Interpreter', 'none');
        else
          label_line(fit, b, edgesAt(b), half, limits);
        end
      else
        label_line(fit, b, edgesAt(b), half, limits);
      end
      plot([edgesAt(b), edgesAt(b)], [lineBottom, limits(2)], '--', 'Color', break_colour(b), ...
           'LineWidth', 1.2);
    end
    if ~isempty(rowsOfIntervals)
      plot([x(1) - half, x(end) + half], limits([1, 1]), '-', 'Color', [0.85, 0.85, 0.85]);
    end
    ylim([bottom, limits(2)]);
    xlim([x(1) - half, x(end) + half]);
    % No coefficient ticks beside the intervals' rows.
    ticks = get(gca, 'YTick');
    set(gca, 'YTick', ticks(ticks >= limits(1)));
    period_ticks(gca, fit.periodValues, fit.periodLabels, layout.size);
    name = opts.names{k};
    if isfield(fit, 'constant') && fit.constant(k)
      name = [name, ' (the same in every regime)'];
    end
    title(name, 'Interpreter', 'none');
    if n + panelsAcross > count
      xlabel(opts.PeriodName, 'Interpreter', 'none');
    end
    hold off;
  end
end

% Text period labels (not the numbers plotted) on the time axis, as many as fit its width
% (sizeIn, the figure's, in inches).
function period_ticks(ax, values, labels, sizeIn)
  values = values(:)';
  numbers = str2double(labels(:)');
  if all(numbers == values)
    return;
  end
  position = get(ax, 'Position');
  room = position(3) * sizeIn(1) / (0.09 * max(cellfun(@numel, labels)) + 0.25);
  every = ceil(numel(values) / max(1, floor(room)));
  at = 1:every:numel(values);
  set(ax, 'XTick', values(at), 'XTickLabel', labels(at));
end

function [sx, sy] = regime_steps(fit, x, half, coef)
  R = numel(fit.regimes);
  sx = NaN(3 * R, 1);
  sy = NaN(3 * R, 1);
  for r = 1:R
    sx(3 * r - 2:3 * r - 1) = [x(fit.regimes(r).first) - half, x(fit.regimes(r).last) + half];
    sy(3 * r - 2:3 * r - 1) = coef(r);
  end
end

% The criterion and the SSR against the number of breaks, as read at a glance to pick it.
function sizeIn = plot_breaks(fit, opts)
  c = palette();
  name = upper(fit.criterionName);
  final = numel(fit.breaks);
  if isfield(fit, 'byNumBreaks') && ~isempty(fit.byNumBreaks)
    counts = fit.byNumBreaks.numBreaks(:);
    criterion = fit.byNumBreaks.(fit.criterionName)(:);
    ssr = fit.byNumBreaks.ssr(:);
    source = 'the best break dates for each number of breaks';
    style = {'-o', 'MarkerSize', 5};
  else
    counts = fit.path.numBreaks(:);
    criterion = fit.path.criterion(:);
    ssr = fit.path.ssr(:);
    source = 'the break sets of the lambda path';
    style = {'o', 'MarkerSize', 6};
  end
  criterion(~isfinite(criterion)) = NaN;
  ssr(~isfinite(ssr)) = NaN;
  span = [min([counts; final]) - 0.5, max([counts; final]) + 0.5];
  finalStyle = {'d', 'Color', c.final, 'MarkerFaceColor', c.final, 'MarkerSize', 9};
  layout = figure_layout(opts, [6.4, 5.4], ...
                         {{source, style{1}, 'Color', c.line, style{2:end}}, ...
                          {sprintf('final model: %s, %s %.6g', breaks_text(fit.breakLabels), name, ...
                                   fit.criterion), finalStyle{:}}}, 1);
  sizeIn = layout.size;
  panels = {criterion, fit.criterion, name, c.line; ssr, fit.ssr, 'weighted SSR', [0.2, 0.2, 0.2]};
  for k = 1:2
    axes('Position', panel_position(k, 2, 1, layout));
    plot(counts, panels{k, 1}, style{1}, 'Color', panels{k, 4}, style{2:end});
    hold on;
    plot(final, panels{k, 2}, finalStyle{:});
    hold off;
    xlim(span);
    ylabel(panels{k, 3});
    title(sprintf('%s against the number of breaks', panels{k, 3}));
  end
  xlabel('number of breaks');
end

function sizeIn = plot_criterion(fit, opts)
  c = palette();
  lambda = fit.path.lambda;
  value = fit.path.criterion;
  value(~isfinite(value)) = NaN;
  chosen = find(lambda == fit.lambda, 1);
  name = upper(fit.criterionName);
  lassoStyle = {'o', 'Color', c.lasso, 'MarkerSize', 10, 'LineWidth', 2};
  finalStyle = {'d', 'Color', c.final, 'MarkerFaceColor', c.final, 'MarkerSize', 9};
  layout = figure_layout(opts, [6.4, 5.4], ...
                         {{sprintf('lasso at the chosen lambda: %s, %s %.6g', ...
                                   breaks_text(fit.periodLabels(fit.lassoBreaks)), name, value(chosen)), ...
                           lassoStyle{:}}, ...
                          {sprintf('final model: %s, %s %.6g', breaks_text(fit.breakLabels), ...
                                   name, fit.criterion), finalStyle{:}}}, 1);
  sizeIn = layout.size;
  panels = {value, value(chosen), fit.criterion, name, c.line; ...
            fit.path.numBreaks, fit.path.numBreaks(chosen), numel(fit.breaks), ...
            'number of breaks', [0.2, 0.2, 0.2]};
  for k = 1:2
    axes('Position', panel_position(k, 2, 1, layout));
    semilogx(lambda, panels{k, 1}, '-o', 'Color', panels{k, 5}, 'MarkerSize', 3);
    hold on;
    semilogx(fit.lambda, panels{k, 2}, lassoStyle{:});
    semilogx(fit.lambda, panels{k, 3}, finalStyle{:});
    hold off;
    xlim(log_span(lambda));
    log_ticks(gca, 'X', log_span(lambda));
    ylabel(panels{k, 4});
    if k == 2
      ylim([-0.6, max(fit.path.numBreaks) + 1]);
    end
    if k == 1
      title(sprintf('%s of the refit of each lambda''s breaks', name));
    end
  end
  xlabel(sprintf('lambda (chosen: %.4g)', fit.lambda));
end

function span = log_span(lambda)
  positive = lambda(lambda > 0);
  span = [min(positive) / 1.5, max(positive) * 1.5];
end

% Ticks on a log axis (which: 'X' or 'Y') over span, at least three whatever its width: powers
% of ten when the span holds three or more (every n-th, at most 8), else 1, 2, 5 or 1..9 times
% powers of ten, else (a span under a factor of about 2) round values evenly spaced. The
% default ticks are only the powers of ten, a single one over a span such as 200 to 2000.
function log_ticks(ax, which, span)
  low = floor(log10(span(1)));
  high = ceil(log10(span(2)));
  decades = 10 .^ (low:high);
  inside = @(v) v(v >= span(1) & v <= span(2));
  ticks = inside(decades);
  if numel(ticks) >= 3
    set(ax, [which, 'Tick'], ticks(1:ceil(numel(ticks) / 8):end));
    return;
  end
  ticks = inside(kron(decades, [1, 2, 5]));
  if numel(ticks) < 3
    ticks = inside(kron(decades, 1:9));
  end
  if numel(ticks) < 3
    raw = (span(2) - span(1)) / 4;
    step = 10 ^ floor(log10(raw));
    multiples = [1, 2, 5, 10];
    step = step * min(multiples(step * multiples >= raw));
    ticks = (ceil(span(1) / step):floor(span(2) / step)) * step;
  end
  labels = arrayfun(@(v) sprintf('%g', v), ticks, 'UniformOutput', false);
  set(ax, [which, 'Tick'], ticks, [which, 'TickLabel'], labels);
end

function sizeIn = plot_path(fit, opts)
  c = palette();
  layout = figure_layout(opts, [6.4, 4.6], {}, 1);
  sizeIn = layout.size;
  axes('Position', panel_position(1, 1, 1, layout));
  lambda = fit.path.lambda;
  norms = fit.changeNorms;
  norms(norms <= 0) = NaN;
  top = max([norms(:); eps]);
  bottom = max(min([norms(:); top]), 1e-6 * top);
  bottom = 10 ^ floor(log10(bottom));
  % The final breaks in their colours of the coefficients plot, the lasso's others after them.
  lassoOnly = setdiff(fit.lassoBreaks, fit.breaks);
  marked = [fit.breaks(:)', lassoOnly(:)'];
  others = setdiff(2:fit.T, marked);
  if ~isempty(others)
    loglog(lambda, norms(others - 1, :)', '-', 'Color', c.other);
  else
    loglog(lambda(1), top, '.', 'Color', 'w');
  end
  hold on;
  loglog([fit.lambda, fit.lambda], [bottom, 2 * top], '--', 'Color', [0.2, 0.2, 0.2]);
  handles = [];
  labels = {};
  for n = 1:numel(marked)
    roles = {};
    if any(fit.lassoBreaks == marked(n))
      roles{end + 1} = 'lasso';
    end
    isFinal = any(fit.breaks == marked(n));
    if isFinal
      roles{end + 1} = 'final';
    end
    colour = break_colour(n);
    label = sprintf('%s (%s)', fit.periodLabels{marked(n)}, strjoin(roles, ', '));
    style = '-';
    if ~isFinal
      style = '--';
    end
    if all(isnan(norms(marked(n) - 1, :)))
      % Zero along the whole path: listed in the key, with nothing to draw.
      handles(end + 1) = loglog(NaN(1, 2), NaN(1, 2), ':', 'Color', colour, 'LineWidth', 2.5);
      labels{end + 1} = sprintf('%s: zero along the whole path', label);
      continue;
    end
    handles(end + 1) = loglog(lambda, norms(marked(n) - 1, :), style, 'Color', colour, ...
                              'LineWidth', 2.5);
    labels{end + 1} = label;
  end
  hold off;
  xlim(log_span(lambda));
  ylim([bottom, 2 * top]);
  log_ticks(gca, 'X', log_span(lambda));
  log_ticks(gca, 'Y', [bottom, 2 * top]);
  xlabel(sprintf('lambda (dashed line: the chosen lambda, %.4g)', fit.lambda));
  ylabel('norm of the change (standardised)');
  title('Norm of each change along the lambda path');
  if ~isempty(handles)
    key = legend(handles, labels, 'Location', 'southwest');
    set(key, 'FontSize', 9);
  end
end

% The statistic of one break at every date of a 'sup' test, its 5% critical value and the
% test's own date.
function sizeIn = plot_statistic(res, opts)
  c = palette();
  x = res.periodValues(:)';
  values = res.byDate(:)';
  name = 'Wald';
  if strcmp(res.statisticName, 'f')
    name = 'F';
  end
  critical = res.criticalValues(res.levels == 0.05);
  source = 'asymptotic, Bai-Perron';
  if res.replications > 0
    source = sprintf('wild bootstrap, %d draws', res.replications);
  end
  lineStyle = {'-o', 'Color', c.line, 'MarkerSize', 4, 'LineWidth', 1.5};
  criticalStyle = {'--', 'Color', c.critical, 'LineWidth', 1.5};
  testStyle = {'d', 'Color', c.final, 'MarkerFaceColor', c.final, 'MarkerSize', 9};
  entries = {{sprintf('%s statistic with the break at each date', name), lineStyle{:}}};
  if isfinite(critical)
    entries{end + 1} = {sprintf('5%% critical value %.4g (%s)', critical, source), criticalStyle{:}};
  else
    entries{end + 1} = {'no 5% critical value (no draw gave a statistic)'};
  end
  dateText = 'no admissible date';
  if ~isempty(res.dates)
    dateText = res.periodLabels{res.dates(1)};
  end
  entries{end + 1} = {sprintf('the test: %.4g at %s, p-value %s', res.statistic, dateText, ...
                              p_value_text(res)), testStyle{:}};
  largest = max(values(isfinite(values)));
  if ~isempty(largest) && largest > res.statistic * (1 + 1e-12)
    entries{end + 1} = {sprintf('the %s test is dated by least SSR, not by its largest value', name)};
  end
  layout = figure_layout(opts, [6.4, 4.2], entries, 1);
  sizeIn = layout.size;
  axes('Position', panel_position(1, 1, 1, layout));
  plot(x, values, lineStyle{:});
  hold on;
  half = min([diff(x), 2]) / 2;
  if isfinite(critical)
    plot([x(1) - half, x(end) + half], [critical, critical], criticalStyle{:});
  end
  if ~isempty(res.dates)
    plot(x(res.dates(1)), res.statistic, testStyle{:});
  end
  hold off;
  xlim([x(1) - half, x(end) + half]);
  shown = [values(isfinite(values)), critical(isfinite(critical)), 0];
  ylim([0, max(shown) * 1.08 + (max(shown) == 0)]);
  period_ticks(gca, res.periodValues, res.periodLabels, layout.size);
  xlabel(sprintf('%s the new regime begins', opts.PeriodName), 'Interpreter', 'none');
  ylabel(sprintf('%s statistic', name));
  title(sprintf('The %s statistic of one break at each date', name));
end

function text = breaks_text(labels)
  if isempty(labels)
    text = 'no breaks';
  else
    text = ['breaks at ', strjoin(labels(:)', ', ')];
  end
end
