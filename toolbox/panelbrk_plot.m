function figures = panelbrk_plot(fit, varargin)
%PANELBRK_PLOT Plots of a panelbrk_breaks fit: coefficient paths, criterion, lambda path.
%
%   figures = panelbrk_plot(fit)
%   figures = panelbrk_plot(fit, 'Which', which, 'File', prefix)
%
%   'Which'  a cell array of any of
%            'coefficients'  one panel per regressor: the per-period unpenalised estimates
%                            (dots), the penalised path at the chosen lambda (thin line), the
%                            refitted regimes (thick steps) and the breaks (dashed lines)
%            'criterion'     the criterion and the number of breaks against lambda, with the
%                            chosen lambda marked
%            'path'          the norm of every change (standardised units) along the lambda
%                            grid; the changes at the breaks of the chosen lambda (lasso) and
%                            at the final breaks are drawn thick and labelled; a dashed line
%                            marks the chosen lambda
%            default: all three.
%   'File'   when given, the figures are drawn invisibly and written to PNG files
%            <prefix>_coefficients.png, <prefix>_criterion.png and <prefix>_path.png (this
%            works headless, e.g. in octave-cli with the gnuplot toolkit).
%
%   figures is a struct with one figure handle per plot drawn.
%
%   Errors: panelbrk:invalidFit (fit is not what panelbrk_breaks returns),
%   panelbrk:unknownOption, panelbrk:nameValuePair, panelbrk:invalidOption.
%
%   See also PANELBRK_BREAKS, PANELBRK_SUMMARY.

  check_fit(fit, 'panelbrk_plot');
  opts = parse_options(struct('Which', {{'coefficients', 'criterion', 'path'}}, 'File', ''), ...
                       varargin, 'panelbrk_plot');
  which = opts.Which;
  if ischar(which)
    which = {which};
  end
  known = {'coefficients', 'criterion', 'path'};
  if ~iscellstr(which) || ~all(ismember(which, known))
    error('panelbrk:invalidOption', '''Which'' must name plots among: %s.', strjoin(known, ', '));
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
      case 'criterion'
        plot_criterion(fit);
      case 'path'
        plot_path(fit);
    end
    figures.(which{n}) = h;
    if ~isempty(opts.File)
      write_png(h, sprintf('%s_%s.png', opts.File, which{n}));
      close(h);
    end
  end
end

function plot_coefficients(fit)
  x = fit.periodValues(:);
  half = min(diff(x)) / 2;
  columns = 1 + (fit.K > 3);
  rows = ceil(fit.K / columns);
  set(gcf, 'Position', [100, 100, 600 * columns, 230 * rows + 60]);
  edgesAt = x(fit.breaks) - half;
  for k = 1:fit.K
    subplot(rows, columns, k);
    hold on;
    plot(x, fit.unpenalised(:, k), 'o', 'Color', [0.55, 0.55, 0.55], 'MarkerSize', 4);
    plot(x, fit.penalisedPath(:, k), '-', 'Color', [0.15, 0.35, 0.8], 'LineWidth', 1);
    [sx, sy] = regime_steps(fit, x, half, k);
    plot(sx, sy, '-', 'Color', [0.8, 0.1, 0.1], 'LineWidth', 2.5);
    limits = [min([fit.unpenalised(:, k); sy(:)]), max([fit.unpenalised(:, k); sy(:)])];
    if ~all(isfinite(limits)) || limits(2) <= limits(1)
      limits = [-1, 1] + mean(sy(isfinite(sy)));
    end
    limits = limits + [-0.05, 0.05] * diff(limits);
    for b = 1:numel(edgesAt)
      plot([edgesAt(b), edgesAt(b)], limits, '--', 'Color', [0.2, 0.2, 0.2]);
    end
    ylim(limits);
    xlim([x(1) - half, x(end) + half]);
    title(fit.names{k}, 'Interpreter', 'none');
    if k == 1
      legend({'per period', 'penalised', 'refitted'}, 'Location', 'northwest', 'FontSize', 8);
      legend('boxoff');
    end
    hold off;
  end
end

function [sx, sy] = regime_steps(fit, x, half, k)
  R = numel(fit.regimes);
  sx = NaN(3 * R, 1);
  sy = NaN(3 * R, 1);
  for r = 1:R
    sx(3 * r - 2:3 * r - 1) = [x(fit.regimes(r).first) - half, x(fit.regimes(r).last) + half];
    sy(3 * r - 2:3 * r - 1) = fit.regimes(r).coef(k);
  end
end

function plot_criterion(fit)
  set(gcf, 'Position', [100, 100, 640, 480]);
  lambda = fit.path.lambda;
  value = fit.path.criterion;
  value(~isfinite(value)) = NaN;
  chosen = find(lambda == fit.lambda, 1);
  subplot(2, 1, 1);
  semilogx(lambda, value, '-o', 'Color', [0.15, 0.35, 0.8], 'MarkerSize', 3);
  hold on;
  semilogx(lambda(chosen), value(chosen), 'o', 'Color', [0.8, 0.1, 0.1], 'MarkerSize', 9, 'LineWidth', 2);
  hold off;
  ylabel(upper(fit.criterionName));
  title(sprintf('%s of the refit at each lambda (chosen: %.3g)', upper(fit.criterionName), fit.lambda));
  subplot(2, 1, 2);
  semilogx(lambda, fit.path.numBreaks, '-o', 'Color', [0.2, 0.2, 0.2], 'MarkerSize', 3);
  hold on;
  semilogx(lambda(chosen), fit.path.numBreaks(chosen), 'o', 'Color', [0.8, 0.1, 0.1], ...
           'MarkerSize', 9, 'LineWidth', 2);
  hold off;
  xlabel('lambda');
  ylabel('breaks');
end

function plot_path(fit)
  set(gcf, 'Position', [100, 100, 640, 420]);
  lambda = fit.path.lambda;
  norms = fit.changeNorms;
  marked = union(fit.breaks, fit.lassoBreaks);
  others = setdiff(2:fit.T, marked);
  if ~isempty(others)
    semilogx(lambda, norms(others - 1, :)', '-', 'Color', [0.65, 0.65, 0.65]);
  end
  hold on;
  top = max([norms(:); eps]);
  semilogx([fit.lambda, fit.lambda], [0, top], '--', 'Color', [0.8, 0.1, 0.1]);
  if ~isempty(marked)
    markedLines = semilogx(lambda, norms(marked - 1, :)', '-', 'LineWidth', 2.5);
    labels = cell(1, numel(marked));
    for n = 1:numel(marked)
      roles = {};
      if any(fit.lassoBreaks == marked(n))
        roles{end + 1} = 'lasso';
      end
      if any(fit.breaks == marked(n))
        roles{end + 1} = 'final';
      end
      labels{n} = sprintf('%s (%s)', fit.periodLabels{marked(n)}, strjoin(roles, ', '));
    end
    legend(markedLines, labels, 'Location', 'northeast');
  end
  hold off;
  xlim([min(lambda), max(lambda)]);
  xlabel('lambda');
  ylabel('norm of the change (standardised)');
  title('Norm of each change along the lambda path');
end

function write_png(h, file)
  if exist('OCTAVE_VERSION', 'builtin')
    print(h, '-dpngcairo', '-r110', file);
  else
    print(h, '-dpng', '-r110', file);
  end
end
