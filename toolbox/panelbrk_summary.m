function text = panelbrk_summary(fit, varargin)
%PANELBRK_SUMMARY Summary of a panelbrk_breaks fit: the breaks, how they were chosen, and the
%   coefficients of every regime with standard errors clustered by unit.
%
%   panelbrk_summary(fit)          prints the summary
%   text = panelbrk_summary(fit)   returns it as a string instead
%
%   The regime table has one column per regime and one row per regressor, each refitted
%   coefficient above its standard error in parentheses, ready to paste into a paper; the
%   penalised coefficients at the chosen lambda follow, for comparison (they are shrunk towards
%   each other, so they understate every change).
%
%   Errors: panelbrk:invalidFit (fit is not what panelbrk_breaks returns),
%   panelbrk:unknownOption, panelbrk:nameValuePair.
%
%   See also PANELBRK_BREAKS, PANELBRK_PLOT.

  check_fit(fit, 'panelbrk_summary');
  parse_options(struct(), varargin, 'panelbrk_summary');
  lines = {};
  labels = fit.periodLabels;
  lines{end + 1} = 'Common breaks in a panel regression';
  effects = 'no';
  if fit.unitEffects
    effects = 'yes';
  end
  weighting = 'identity';
  if fit.weighted
    weighting = 'as given';
  end
  lines{end + 1} = sprintf('  %d units, %d periods (%s to %s), %d regressors; W %s; unit effects %s', ...
                           fit.M, fit.T, labels{1}, labels{end}, fit.K, weighting, effects);
  lines{end + 1} = sprintf('  Breaks: %d%s', numel(fit.breaks), list_of(', at ', fit.breakLabels));
  lines{end + 1} = sprintf('  Chosen by %s over %d lambdas (%s path), lambda = %.4g, lambdaMax = %.4g;', ...
                           upper(fit.criterionName), numel(fit.path.lambda), fit.method, ...
                           fit.lambda, fit.lambdaMax);
  weights = 'given break weights';
  if ~isempty(fit.adaptiveExponent)
    weights = sprintf('adaptive weights, exponent %g', fit.adaptiveExponent);
  end
  lines{end + 1} = sprintf('  %s; regimes of at least %d periods; the lasso alone gave %s', ...
                           weights, fit.minRegimeLength, breaks_text(labels(fit.lassoBreaks)));
  lines{end + 1} = sprintf('  Weighted SSR %.6g, %s %.6g', fit.ssr, upper(fit.criterionName), fit.criterion);
  if ~all(fit.convergence.converged)
    lines{end + 1} = sprintf('  Warning: %d lambdas of the path did not converge', ...
                             nnz(~fit.convergence.converged));
  end
  lines{end + 1} = '';

  regimes = fit.regimes;
  heads = arrayfun(@(r) span_label(r, labels), regimes, 'UniformOutput', false);
  nameWidth = max(cellfun(@numel, fit.names)) + 2;
  columnWidth = max([12, cellfun(@numel, heads) + 2]);
  head = [blanks(nameWidth), sprintf(sprintf('%%%ds', columnWidth), heads{:})];
  lines{end + 1} = 'Refitted coefficients by regime (standard errors clustered by unit)';
  lines{end + 1} = head;
  for k = 1:fit.K
    coef = arrayfun(@(r) sprintf('%.4f', r.coef(k)), regimes, 'UniformOutput', false);
    se = arrayfun(@(r) sprintf('(%.4f)', r.se(k)), regimes, 'UniformOutput', false);
    lines{end + 1} = [pad(fit.names{k}, nameWidth), sprintf(sprintf('%%%ds', columnWidth), coef{:})];
    lines{end + 1} = [blanks(nameWidth), sprintf(sprintf('%%%ds', columnWidth), se{:})];
  end
  lines{end + 1} = '';
  lines{end + 1} = 'Penalised coefficients at the chosen lambda (mean over each regime)';
  lines{end + 1} = head;
  for k = 1:fit.K
    coef = arrayfun(@(r) sprintf('%.4f', r.penalised(k)), regimes, 'UniformOutput', false);
    lines{end + 1} = [pad(fit.names{k}, nameWidth), sprintf(sprintf('%%%ds', columnWidth), coef{:})];
  end
  summary = sprintf('%s\n', lines{:});
  if nargout == 0
    fprintf('%s', summary);
  else
    text = summary;
  end
end

function label = span_label(regime, labels)
  label = labels{regime.first};
  if regime.last > regime.first
    label = [label, '-', labels{regime.last}];
  end
end

function text = list_of(prefix, items)
  text = '';
  if ~isempty(items)
    text = [prefix, strjoin(items(:)', ', '), ' (first periods of the new regimes)'];
  end
end

function text = breaks_text(items)
  if isempty(items)
    text = 'no breaks';
  else
    text = strjoin(items(:)', ', ');
  end
end

function s = pad(s, width)
  s = ['  ', s, blanks(width - numel(s) - 2)];
end
