function check_observed_pattern(panel, opts)
  % What an unbalanced panel's pattern of observed (unit, period) pairs leaves unestimable,
  % refused before any estimation with the periods or units named:
  %   panelbrk:tooFewObservations  a period with no observed unit (no break can be dated at
  %     it); with adaptive weights, a period with fewer observed units than regressors (its own
  %     fit, behind the weights, does not exist); with unit effects, a unit observed once (its
  %     effect absorbs its only observation). A regime that pools too few observations is never
  %     chosen (its fit counts as unidentified), and a panel whose pooled fit is unidentified is
  %     refused as rank deficient.
  observed = panel.observed;
  if all(observed(:))
    return;
  end
  K = size(panel.X, 2);
  perPeriod = sum(observed, 1);
  empty = find(perPeriod == 0);
  if ~isempty(empty)
    plural = '';
    if numel(empty) > 1
      plural = 's';
    end
    error('panelbrk:tooFewObservations', ['No unit is observed in period%s %s: a break cannot ', ...
          'be dated at a period without data; drop the period%s.'], plural, ...
          label_list(panel.periodLabels(empty)), plural);
  end
  if isfield(opts, 'Weights') && ischar(opts.Weights)
    few = find(perPeriod < K);
    if ~isempty(few)
      error('panelbrk:tooFewObservations', ['Period %s has %d observed units for %d regressors, ', ...
            'so its own fit, behind the adaptive weights, does not exist: pass ''Weights'' as ', ...
            'a vector of %d break weights, drop regressors, or drop the period.%s'], ...
            panel.periodLabels{few(1)}, perPeriod(few(1)), K, panel.T - 1, ...
            others('Periods', panel.periodLabels(few)));
    end
  end
  if opts.UnitEffects
    once = find(sum(observed, 2) == 1);
    if ~isempty(once)
      error('panelbrk:tooFewObservations', ['Unit %s is observed in one period only: with ', ...
            '''UnitEffects'' its effect absorbs that observation, which then says nothing ', ...
            'about the coefficients; drop the unit.%s'], panel.unitLabels{once(1)}, ...
            others('Units', panel.unitLabels(once)));
    end
  end
end

% 'a, b and c' for at most five labels, 'a, b, c, d, e and 7 more' beyond.
function text = label_list(labels)
  shown = labels(1:min(end, 5));
  text = strjoin(shown(:)', ', ');
  if numel(labels) > 5
    text = sprintf('%s and %d more', text, numel(labels) - 5);
  elseif numel(labels) > 1
    text = [strjoin(shown(1:end - 1)', ', '), ' and ', shown{end}];
  end
end

function text = others(what, labels)
  text = '';
  if numel(labels) > 1
    text = sprintf(' %s so affected: %s.', what, label_list(labels));
  end
end
