function check_fit(fit, caller)
  % panelbrk:invalidFit unless fit looks like what panelbrk_breaks returns: a scalar struct with
  % the fields the summary and the plots read. caller names the function in the message.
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
end

function text = describe(value)
  dims = sprintf('%dx', size(value));
  text = sprintf('a %s %s', dims(1:end - 1), class(value));
end
