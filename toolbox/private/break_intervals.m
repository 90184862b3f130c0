function [intervals, labels] = break_intervals(panel, W, breaks, opts, level, y, X, moments)
  % Intervals for the dates of the breaks (first periods of regimes 2..m+1): for each break,
  % the first and last period its level interval admits (m x 2), by inverting the
  % likelihood-ratio statistic of that break's date with the other breaks held, or Bai's
  % (opts.IntervalMethod; module panelbrk_breaktest, task 'intervals'); the noise of the scores
  % follows 'SE' (interval_clusters); with 'Constant' in the
  % restricted model (the date's SSR profile and the shift those of the restricted fit, the
  % constant coefficients shared by every regime). With unit effects, on
  % the data demeaned within units (two-way effects on an unbalanced panel: exactly, see
  % absorb_effects). On an unbalanced panel every sum runs over the observed
  % pairs (their rows hold zeros) and phi has no small-sample factor, so no count of
  % observations enters. labels: the m x 2 period labels. y, X and moments: the data of the
  % search and its moments (path_data's, with unit effects demeaned within units as
  % absorb_effects does, X's columns divided by scales that move no date; res.moments of
  % panelbrk_segments on them), which the module takes instead of forming the moments again.
  M = panel.M;
  T = panel.T;
  intervals = zeros(numel(breaks), 2);
  labels = cell(numel(breaks), 2);
  if isempty(breaks)
    return;
  end
  clusters = interval_clusters(opts.SE.type, M);
  % The breaks of a fit keep regimes of MinRegimeLength periods; the profile of a date does too.
  shortest = min([opts.MinRegimeLength, diff([1, breaks, T + 1])]);
  settings = struct('task', 'intervals', 'dates', breaks, 'level', level, ...
                    'minRegimeLength', shortest, 'clusters', clusters, 'threads', opts.Threads, ...
                    'moments', moments, 'method', opts.IntervalMethod);
  if strcmp(clusters, 'classical') && ~all(panel.observed(:))
    % The regimes' variances count their observed pairs.
    settings.observed = panel.observed;
  end
  if isfield(opts, 'constant') && any(opts.constant)
    % A partial change: the restricted model's profile (the constant coefficients shared).
    settings.constant = opts.constant;
  end
  out = panelbrk_breaktest(y, X, W, T, settings);
  intervals = out.intervals;
  labels = reshape(panel.periodLabels(intervals(:)), size(intervals));
end

% The scores' clusters of the intervals for an 'SE' choice: by unit with at least
% bootstrap_min_units units (by observation with fewer: a unit's scores in a regime of a single
% series sum to zero); by period for 'period' and 'driscoll-kraay' (the period sums, no lags);
% the regimes' own variance for 'classical'; 'twoway' as 'unit'.
function clusters = interval_clusters(type, M)
  switch type
    case {'period', 'driscoll-kraay'}
      clusters = 'periods';
    case 'classical'
      clusters = 'classical';
    otherwise
      clusters = 'units';
      if M < bootstrap_min_units()
        clusters = 'observations';
      end
  end
end
