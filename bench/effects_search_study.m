function results = effects_search_study(varargin)
%EFFECTS_SEARCH_STUDY The exact unit-effects search of panelbrk_breaks: for panels of M units
%   over T periods with one set of unit effects shared by all regimes, the partitions the search
%   examined (exact SSRs taken, over every number of breaks), its time, and the share of the
%   numbers of breaks whose proof closed within the search's budget; beside it the SSR of the
%   data demeaned within units' own optimum (the segment engine on the demeaned data, what the
%   dates were before the search), refitted with the effects shared, and how often it was worse.
%
%   results = effects_search_study('M', 46, 'T', [30 60], 'K', 3, 'Replications', 20)
%
%   The panel: K regressors, N(0,1) plus half the unit's effect (so demeaning matters), unit
%   effects N(0,1), breaks of 0.3 in every slope at T/3 and 2T/3, N(0,1) errors; h = 2, m up to
%   5 (the table panelbrk_breaks gives by default). The time is the median over the replications
%   of the module call that searches every m; one thread.
%
%   Run from the project root with the modules and the toolbox on the path:
%     addpath('build/gateway/octave'); addpath('toolbox'); addpath('toolbox/private'); addpath('bench');
%     effects_search_study;

  opts = struct('M', 46, 'T', [30 60], 'K', 3, 'Replications', 20, 'MaxBreaks', 5, 'Budget', []);
  opts = with_options(opts, varargin);
  h = 2;
  results = struct('T', {}, 'examined', {}, 'seconds', {}, 'proven', {}, 'worseDemeaned', {});
  for T = opts.T(:)'
    seed_random(23 + T);
    M = opts.M;
    K = opts.K;
    examined = zeros(opts.Replications, 1);
    seconds = zeros(opts.Replications, 1);
    proven = zeros(opts.Replications, 1);
    worse = zeros(opts.Replications, 1);
    for r = 1:opts.Replications
      a = randn(M, 1);
      unit = kron((1:M)', ones(T, 1));
      t = repmat((1:T)', M, 1);
      X = randn(M * T, K) + 0.5 * a(unit);
      beta = 1 + 0.3 * (t >= round(T / 3)) - 0.3 * (t >= round(2 * T / 3));
      y = a(unit) + sum(X, 2) .* beta + randn(M * T, 1);
      observed = true(M, T);
      moments = effects_moments(y - mean(y), X, [], M, T, observed, false);
      args = {'Threads', 1};
      if ~isempty(opts.Budget)
        args = [args, {'Budget', opts.Budget}];
      end
      tic;
      found = panelbrk_segments('effects', moments, opts.MaxBreaks, h, args{:});
      seconds(r) = toc;
      examined(r) = sum(found.examined);
      proven(r) = mean(found.exact);
      % The demeaned data's own optimum, with the effects shared again.
      demean = @(v) v - kron(reshape(mean(reshape(v, T, M * size(v, 2)), 1), M, []), ones(T, 1));
      seg = panelbrk_segments(demean(y), demean(X), [], T, opts.MaxBreaks, h, 'Threads', 1);
      indicators = zeros(T - 1, opts.MaxBreaks + 1);
      for m = 1:opts.MaxBreaks
        indicators(seg.dates(m + 1, 1:m) - 1, m + 1) = 1;
      end
      refit = panelbrk_segments('effects', moments, 0, h, 'Partitions', indicators);
      worse(r) = mean(refit.partitionSsr > found.ssr * (1 + 1e-10));
    end
    results(end + 1) = struct('T', T, 'examined', median(examined), 'seconds', median(seconds), ...
                              'proven', mean(proven), 'worseDemeaned', mean(worse));
    printf(['M = %d, T = %d, K = %d, h = %d, m = 0..%d: %d replications; median %.0f SSRs ', ...
            '(max %d), median %.3f s (max %.3f s); proofs closed %.1f%%; the demeaned ', ...
            'data''s optimum worse for %.1f%% of the m\n'], M, T, K, h, opts.MaxBreaks, ...
           opts.Replications, median(examined), max(examined), median(seconds), max(seconds), ...
           100 * mean(proven), 100 * mean(worse));
  end
end
