function varargout = panelbrk_plot(fit, varargin)
%PANELBRK_PLOT Plots of a panelbrk_breaks fit: the regimes chosen, the criterion against the
%   number of breaks and against lambda, and the lambda path of every change.
%
%   figures = panelbrk_plot(fit)
%   figures = panelbrk_plot(fit, 'Which', which, 'File', prefix)
%
%   'Which'  a cell array of any of
%            'coefficients'  one panel per regressor: the refitted coefficient of every regime
%                            (thick steps; a regressor held by 'Constant' has one across the
%                            regimes, and its title says so) with its 95% confidence band
%                            (coefficient +- 1.96 standard errors as 'SE' chose, shaded), the
%                            final breaks (dashed lines), the date intervals of the breaks
%                            when the fit has them (grey spans), and the least-squares fit of
%                            each period alone (dots). With unit effects the dots are left out: they would come
%                            from data demeaned within units, not from the fitted model.
%            'breaks'        the criterion and the SSR against the number of breaks: the best
%                            break dates for each number (fit.byNumBreaks) when the fit has
%                            them, else the break sets the lambda path visited; the final model
%                            is marked.
%            'criterion'     the criterion and the number of breaks against lambda; marks the
%                            lasso's proposal (the chosen lambda's breaks) and, at the same
%                            lambda, the final model (the exact optimum of the criterion, or
%                            with unit effects the exact-effects search's).
%            'path'          the norm of every change (standardised units, log scale; exact
%                            zeros are not drawn) along the lambda grid; the final breaks and
%                            the lasso's breaks are drawn thick and labelled, and a dashed line
%                            marks the chosen lambda.
%            default: all four.
%   'File'   when given, the figures are drawn invisibly and written to PNG files
%            <prefix>_coefficients.png, <prefix>_breaks.png, <prefix>_criterion.png and
%            <prefix>_path.png (this works headless, e.g. in octave-cli with the gnuplot
%            toolkit).
%
%   figures is a struct with one figure handle per plot drawn. Figures written to files are
%   closed, unless figures is requested: then they stay open (invisible) for further changes.
%
%   Errors: panelbrk:invalidFit (fit is not what panelbrk_breaks returns, or was changed so
%   that its breaks or intervals are not periods of its panel, or its regimes do not match its
%   breaks), panelbrk:unknownOption, panelbrk:nameValuePair, panelbrk:invalidOption,
%   panelbrk:tooFewInputs (no fit), panelbrk:tooManyOutputs (more than one output).
%
%   See also PANELBRK_BREAKS, PANELBRK_SUMMARY.

  check_call('panelbrk_plot', nargin, 1, nargout, 1, ...
             'panelbrk_plot(fit) or figures = panelbrk_plot(fit, Name, Value)');
  check_fit(fit, 'panelbrk_plot');
  known = {'coefficients', 'breaks', 'criterion', 'path'};
  opts = parse_options(struct('Which', {known}, 'File', ''), varargin, 'panelbrk_plot');
  which = opts.Which;
  if ischar(which)
    which = {which};
  end
  if ~iscellstr(which) || ~all(ismember(which, known))
    error('panelbrk:invalidOption', '''Which'' must name plots among: %s.', strjoin(known, ', '));
  end
  if ~ischar(opts.File)
    error('panelbrk:invalidOption', '''File'' must be a file name prefix (text).');
  end
  visible = 'on';
  if ~isempty(opts.File)
    visible = 'off';
  end
  figures = struct();
  for n = 1:numel(which)
    h = figure('Visible', visible, 'Color', 'w');
    switch which{n}
      case 'coefficients'
        plot_coefficients(fit);
      case 'breaks'
        plot_breaks(fit);
      case 'criterion'
        plot_criterion(fit);
      case 'path'
        plot_path(fit);
    end
    figures.(which{n}) = h;
    if ~isempty(opts.File)
      write_png(h, sprintf('%s_%s.png', opts.File, which{n}));
      if nargout == 0
        close(h);
      end
    end
  end
  varargout{1} = figures;
end

function colours = palette()
  colours = struct('regime', [0.8, 0.1, 0.1], 'band', [0.97, 0.78, 0.78], ...
                   'interval', [0.86, 0.86, 0.86], 'dots', [0.35, 0.35, 0.35], ...
                   'line', [0.15, 0.35, 0.8], 'lasso', [0.95, 0.6, 0.1], 'other', [0.7, 0.7, 0.7]);
end

function plot_coefficients(fit)
  c = palette();
  x = fit.periodValues(:);
  half = min([diff(x); 2]) / 2;
  columns = 1 + (fit.K > 3);
  rows = ceil(fit.K / columns);
  keyPixels = 50 + 20 * (columns == 1);
  height = 240 * rows + keyPixels + 10;
  set(gcf, 'Position', [100, 100, max(560 * columns, 680), height]);
  legendSpace = keyPixels / height;
  edgesAt = x(fit.breaks) - half;
  spans = zeros(0, 2);
  if isfield(fit, 'intervals') && ~isempty(fit.intervals)
    spans = [x(fit.intervals(:, 1)) - half, x(fit.intervals(:, 2)) - half];
    spans(:, 2) = max(spans(:, 2), spans(:, 1) + half / 4);
  end
  showDots = ~fit.unitEffects;
  R = numel(fit.regimes);
  for k = 1:fit.K
    axes('Position', panel_position(k, rows, columns, legendSpace));
    hold on;
    coef = arrayfun(@(r) r.coef(k), fit.regimes);
    se = arrayfun(@(r) r.se(k), fit.regimes);
    lower = coef - 1.96 * se;
    upper = coef + 1.96 * se;
    values = [lower(:); upper(:)];
    if showDots
      values = [values; fit.unpenalised(:, k)];
    end
    values = values(isfinite(values));
    limits = [min(values), max(values)];
    if isempty(values) || limits(2) <= limits(1)
      limits = mean(coef) + [-1, 1];
    end
    limits = limits + [-0.08, 0.12] * diff(limits);
    for b = 1:size(spans, 1)
      fill(spans(b, [1, 2, 2, 1]), limits([1, 1, 2, 2]), c.interval, 'EdgeColor', 'none');
    end
    for r = 1:R
      left = x(fit.regimes(r).first) - half;
      right = x(fit.regimes(r).last) + half;
      fill([left, right, right, left], [lower(r), lower(r), upper(r), upper(r)], c.band, ...
           'EdgeColor', 'none');
    end
    if showDots
      plot(x, fit.unpenalised(:, k), 'o', 'Color', c.dots, 'MarkerSize', 4);
    end
    [sx, sy] = regime_steps(fit, x, half, coef);
    plot(sx, sy, '-', 'Color', c.regime, 'LineWidth', 2.5);
    for b = 1:numel(edgesAt)
      plot([edgesAt(b), edgesAt(b)], limits, '--', 'Color', [0.2, 0.2, 0.2]);
    end
    ylim(limits);
    xlim([x(1) - half, x(end) + half]);
    name = fit.names{k};
    if isfield(fit, 'constant') && fit.constant(k)
      name = [name, ' (the same in every regime)'];
    end
    title(name, 'Interpreter', 'none');
    hold off;
  end
  entries = {};
  if ~isempty(spans)
    entries{end + 1} = {sprintf('%g%% interval of the break date', 100 * interval_level(fit)), ...
                        '-', 'Color', c.interval, 'LineWidth', 8};
  end
  entries{end + 1} = {'95% band of the regime', '-', 'Color', c.band, 'LineWidth', 8};
  entries{end + 1} = {'regime (refitted)', '-', 'Color', c.regime, 'LineWidth', 2.5};
  if showDots
    entries{end + 1} = {'each period alone', 'o', 'Color', c.dots, 'MarkerSize', 4};
  end
  entries{end + 1} = {'break', '--', 'Color', [0.2, 0.2, 0.2]};
  draw_key(entries, legendSpace, 'horizontal');
end

% Axes of panel k in a rows x columns grid below a strip of height top (figure units) for the key.
function position = panel_position(k, rows, columns, top)
  row = ceil(k / columns);
  column = k - (row - 1) * columns;
  width = 1 / columns;
  height = (1 - top) / rows;
  position = [(column - 1) * width + 0.12 * width, 1 - top - row * height + 0.2 * height, ...
              0.83 * width, 0.66 * height];
end

% One key for all panels, in the strip of the given height above them. Each entry is a cell
% {label, plot arguments...}; thick lines stand for shaded areas.
function draw_key(entries, height, orientation)
  axes('Position', [0, 1 - height, 1, height], 'Visible', 'off');
  hold on;
  handles = zeros(1, numel(entries));
  for n = 1:numel(entries)
    handles(n) = plot(NaN, NaN, entries{n}{2:end});
  end
  hold off;
  labels = cellfun(@(entry) entry{1}, entries, 'UniformOutput', false);
  legend(handles, labels, 'Location', 'north', 'Orientation', orientation);
  legend('boxoff');
end

function level = interval_level(fit)
  level = 0.95;
  if isfield(fit, 'intervalLevel') && ~isempty(fit.intervalLevel)
    level = fit.intervalLevel;
  end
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
function plot_breaks(fit)
  c = palette();
  set(gcf, 'Position', [100, 100, 640, 540]);
  keyHeight = 0.12;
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
  finalStyle = {'d', 'Color', c.regime, 'MarkerFaceColor', c.regime, 'MarkerSize', 9};
  panels = {criterion, fit.criterion, name, c.line; ssr, fit.ssr, 'weighted SSR', [0.2, 0.2, 0.2]};
  for k = 1:2
    axes('Position', panel_position(k, 2, 1, keyHeight));
    plot(counts, panels{k, 1}, style{1}, 'Color', panels{k, 4}, style{2:end});
    hold on;
    plot(final, panels{k, 2}, finalStyle{:});
    hold off;
    xlim(span);
    ylabel(panels{k, 3});
    title(sprintf('%s against the number of breaks', panels{k, 3}));
  end
  xlabel('number of breaks');
  draw_key({{source, style{1}, 'Color', c.line, style{2:end}}, ...
            {sprintf('final model: %s, %s %.6g', breaks_text(fit.breakLabels), name, fit.criterion), ...
             finalStyle{:}}}, keyHeight, 'vertical');
end

function plot_criterion(fit)
  c = palette();
  set(gcf, 'Position', [100, 100, 640, 540]);
  keyHeight = 0.12;
  lambda = fit.path.lambda;
  value = fit.path.criterion;
  value(~isfinite(value)) = NaN;
  chosen = find(lambda == fit.lambda, 1);
  name = upper(fit.criterionName);
  lassoStyle = {'o', 'Color', c.lasso, 'MarkerSize', 10, 'LineWidth', 2};
  finalStyle = {'d', 'Color', c.regime, 'MarkerFaceColor', c.regime, 'MarkerSize', 9};
  panels = {value, value(chosen), fit.criterion, name, c.line; ...
            fit.path.numBreaks, fit.path.numBreaks(chosen), numel(fit.breaks), ...
            'number of breaks', [0.2, 0.2, 0.2]};
  for k = 1:2
    axes('Position', panel_position(k, 2, 1, keyHeight));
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
  draw_key({{sprintf('lasso at the chosen lambda: %s, %s %.6g', ...
                     breaks_text(fit.periodLabels(fit.lassoBreaks)), name, value(chosen)), lassoStyle{:}}, ...
            {sprintf('final model: %s, %s %.6g', breaks_text(fit.breakLabels), ...
                     name, fit.criterion), finalStyle{:}}}, keyHeight, 'vertical');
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

function plot_path(fit)
  c = palette();
  set(gcf, 'Position', [100, 100, 640, 460]);
  lambda = fit.path.lambda;
  norms = fit.changeNorms;
  norms(norms <= 0) = NaN;
  top = max([norms(:); eps]);
  bottom = max(min([norms(:); top]), 1e-6 * top);
  bottom = 10 ^ floor(log10(bottom));
  marked = union(fit.breaks, fit.lassoBreaks);
  others = setdiff(2:fit.T, marked);
  if ~isempty(others)
    loglog(lambda, norms(others - 1, :)', '-', 'Color', c.other);
  else
    loglog(lambda(1), top, '.', 'Color', 'w');
  end
  hold on;
  loglog([fit.lambda, fit.lambda], [bottom, 2 * top], '--', 'Color', c.regime);
  handles = [];
  labels = {};
  for n = 1:numel(marked)
    roles = {};
    colour = c.lasso;
    if any(fit.lassoBreaks == marked(n))
      roles{end + 1} = 'lasso';
    end
    if any(fit.breaks == marked(n))
      roles{end + 1} = 'final';
      colour = c.regime;
    end
    label = sprintf('%s (%s)', fit.periodLabels{marked(n)}, strjoin(roles, ', '));
    if all(isnan(norms(marked(n) - 1, :)))
      % Zero along the whole path: listed in the key, with nothing to draw.
      handles(end + 1) = loglog(NaN(1, 2), NaN(1, 2), ':', 'Color', colour, 'LineWidth', 2.5);
      labels{end + 1} = sprintf('%s: zero along the whole path', label);
      continue;
    end
    style = '-';
    if numel(roles) == 1 && strcmp(roles{1}, 'lasso')
      style = '--';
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
  xlabel(sprintf('lambda (dashed red line: the chosen lambda, %.4g)', fit.lambda));
  ylabel('norm of the change (standardised)');
  title('Norm of each change along the lambda path');
  if ~isempty(handles)
    legend(handles, labels, 'Location', 'southwest');
  end
end

function text = breaks_text(labels)
  if isempty(labels)
    text = 'no breaks';
  else
    text = ['breaks at ', strjoin(labels(:)', ', ')];
  end
end

function write_png(h, file)
  if exist('OCTAVE_VERSION', 'builtin')
    print(h, '-dpngcairo', '-r110', file);
  else
    print(h, '-dpng', '-r110', file);
  end
end
