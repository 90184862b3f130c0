function check_fit(fit, caller)
  % panelbrk:invalidFit unless fit looks like what panelbrk_breaks returns: a scalar struct with
  % the fields the summary and the plots read, whose breaks (and intervals, when it has them)
  % are periods of its panel, as many as its regimes and labels. caller names the function in
  % the message.
  needed = {'breaks', 'breakLabels', 'regimes', 'path', 'periodLabels', 'periodValues', ...
            'names', 'M', 'T', 'K', 'criterionName', 'lambda'};
  if ~isstruct(fit) || ~isscalar(fit)
    error('panelbrk:invalidFit', ['%s takes the struct that panelbrk_breaks returns; it was ', ...
          'given %s.'], caller, describe(fit));
  end
  missing = needed(~isfield(fit, needed));
  if ~isempty(missing)
    error('panelbrk:invalidFit', ['%s takes the struct that panelbrk_breaks returns; the ', ...
          'struct given lacks the fields %s.'], caller, strjoin(missing, ', '));
  end
  T = fit.T;
  if ~(isnumeric(T) && isscalar(T) && T >= 2 && T == round(T)) || numel(fit.periodLabels) ~= T || ...
     numel(fit.periodValues) ~= T
    refuse(caller, sprintf('fit.T must be its number of periods, as many as its %d period labels', ...
                           numel(fit.periodLabels)));
  end
  breaks = fit.breaks;
  if ~(isnumeric(breaks) && isreal(breaks) && (isempty(breaks) || isvector(breaks))) || ...
     ~all(breaks == round(breaks) & breaks >= 2 & breaks <= T) || any(diff(breaks) <= 0)
    refuse(caller, sprintf(['fit.breaks must be increasing first periods of regimes, whole ', ...
                            'numbers from 2 to fit.T = %d; it holds %s'], T, mat2str(breaks)));
  end
  m = numel(breaks);
  if numel(fit.breakLabels) ~= m || numel(fit.regimes) ~= m + 1
    refuse(caller, sprintf(['fit has %d breaks but %d break labels and %d regimes (one more ', ...
                            'than the breaks)'], m, numel(fit.breakLabels), numel(fit.regimes)));
  end
  if isfield(fit, 'intervals') && ~isempty(fit.intervals)
    bounds = fit.intervals;
    if ~isnumeric(bounds) || ~isequal(size(bounds), [m, 2]) || ...
       ~all(bounds(:) == round(bounds(:)) & bounds(:) >= 1 & bounds(:) <= T) || ...
       ~isfield(fit, 'intervalLabels') || ~isequal(size(fit.intervalLabels), [m, 2])
      refuse(caller, sprintf(['fit.intervals must hold, for each of its %d breaks, the first ', ...
                              'and last period of its interval, whole numbers from 1 to ', ...
                              'fit.T = %d, with their labels in fit.intervalLabels; it holds ', ...
                              '%s'], m, T, mat2str(bounds)));
    end
  end
end

function refuse(caller, what)
  error('panelbrk:invalidFit', ['%s takes the struct that panelbrk_breaks returns, unchanged: ', ...
        '%s. Pass the fit as panelbrk_breaks returned it (refit with ''Dates'' for other ', ...
        'breaks).'], caller, what);
end

function text = describe(value)
  dims = sprintf('%dx', size(value));
  text = sprintf('a %s %s', dims(1:end - 1), class(value));
end
