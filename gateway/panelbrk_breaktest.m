%PANELBRK_BREAKTEST Break tests and break-date intervals of a panel regression (internal entry).
%   result = panelbrk_breaktest(y, X, W, T, settings)
%
%   The compiled entry behind panelbrk_test and the intervals of panelbrk_breaks; call those.
%   y (M*T x 1) and X (M*T x K) stacked unit by unit, W an M x M weight matrix, full or sparse
%   (used as (W + W')/2; a sparse W is read by its stored entries), or [] for the identity, T the
%   number of periods. settings, a struct with optional fields:
%     task             'sup' (default), 'udmax', 'sequential', 'known' or 'intervals'
%     breaks           m for 'sup' and 'udmax' (default 1), l for 'sequential' (l against l+1)
%     dates            the breaks (first periods of regimes 2..m+1) for 'known' and 'intervals'
%     minRegimeLength  the fewest periods of a regime (default 2)
%     clusters         'units' (default): scores clustered by unit; 'periods': by period;
%                      'observations': by observation; 'classical': s^2 inv(H), no clusters;
%                      'twoway': by unit and by period (Cameron-Gelbach-Miller); 'hac': the
%                      period scores with Andrews' quadratic spectral kernel and AR(1) plug-in
%                      bandwidth (the Wald statistic only, no replications or constant)
%                      ('intervals': the first four; 'classical' takes the regimes' own
%                      variance, their SSR over their observations)
%     method           'intervals': 'lr' (default), the likelihood-ratio inversion, or 'bai',
%                      Bai's (1997) interval with each regime's moments and variance
%     signs            the bootstrap's sign pattern: 'units' (default, one sign per unit),
%                      'periods' (one per period) or 'observations' (one each); with unit
%                      effects the latter two demean every draw within units again (each
%                      unit's mean, exact on a balanced panel or with a diagonal W; an
%                      unbalanced panel with another W needs unitEffectInverse)
%     statistic        'wald' (default): the Wald statistic of equal regimes with that covariance;
%                      'f': the SSR reduction over m and the alternative's residual variance
%     replications     wild bootstrap draws (default 0: the statistic only)
%     seed             the bootstrap's seed (default 0); the draws do not depend on the threads
%     level            the intervals' level (default 0.95)
%     threads          the most threads, 0 for automatic
%     observed         M x T logical: the (unit, period) pairs observed (default all); the rows
%                      of the others must hold zeros in y and X (then each period's sums run
%                      over its observed units, with W(obs, obs)); the factors count the units
%                      and pairs observed
%     periodWeights    M x T: the time effects' weights of each period's observed units (each
%                      column summing to 1) that y and X were concentrated by; every bootstrap
%                      draw is concentrated by them again, and the factors count the effects
%     unitEffects      true when y and X were demeaned within units (default false; counted
%                      with time effects: one effect fewer)
%     constant         1 x K logical: the coefficients the same in every regime (a partial
%                      structural change; the tests test the others)
%     unitEffectInverse  M x M: with observed, periodWeights and unitEffects (two-way effects on
%                      an unbalanced panel), the pseudo-inverse of the unit effects' normal matrix
%                      sum_t (D_t W D_t - w_t u_t'), u_t = D_t W o_t; every draw is projected
%                      again with it. Checked on a pseudo-random vector against the Penrose
%                      conditions (to 1e-3): anything else is refused
%     sharedEffects    true: y and X as observed (not demeaned; time effects, if any,
%                      concentrated out), one set of unit effects shared by every regime and
%                      profiled out of each fit, the dates of 'sup' and 'udmax' the least-SSR
%                      partitions of that model (the unit-effects search of panelbrk_segments),
%                      every bootstrap draw dated by it too; not with 'sequential' or
%                      'intervals'; W full or []
%     ssrFloor         with sharedEffects: the search's proof tolerance (default 0)
%     moments          'intervals': res.moments of panelbrk_segments on the same y, X, W and
%                      T, taken instead of forming the moments again (the same intervals);
%                      y and X are still read, once per break, for the scores' noise
%   The module checks its own preconditions: W is refused (panelbrk:notConvex) when a diagonal
%   entry or a 2 x 2 principal block of (W + W')/2 is indefinite (a cheap test; the toolbox's
%   Cholesky test precedes it), each column of periodWeights must sum to 1 over the observed
%   units (zero elsewhere), breaks may not exceed floor(T/minRegimeLength) - 1
%   (panelbrk:tooManyBreaks), and the results with the library's tables must fit in the memory
%   the process may take (panelbrk:outOfMemory, before anything is made: 8 bytes a replication).
%   result: statistic (the Wald statistic of equal regimes divided by the number of breaks),
%   dates, nullDates ('sequential'), byBreaks ('udmax'), byDate ('sup' with one break: 1 x T,
%   the statistic with the break at each period, NaN where a regime of minRegimeLength periods
%   does not fit on a side; empty otherwise), replications (the bootstrap statistics); for
%   'intervals' the field intervals (m x 2: first and last admitted period).
%   Ctrl-C stops a bootstrap between its draws, and the statistic by date between its dates,
%   with the error panelbrk:interrupted.
%
%   See also PANELBRK_TEST, PANELBRK_BREAKS.
