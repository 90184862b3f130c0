function choice = se_choice(type, lags, M, T, unitEffects)
  % The 'SE' and 'SELags' options of panelbrk_breaks checked: a struct with fields type (one of
  % the names below, lower case), lags (the Driscoll-Kraay lag, [] for the other types) and
  % description (one line for the summary). refit_regimes computes the covariance. type []:
  % the default, 'unit' with at least bootstrap_min_units units and 'hac' with fewer (too few
  % clusters: one unit's scores in a regime sum to zero).
  if isempty(type)
    type = 'unit';
    if M < bootstrap_min_units()
      type = 'hac';
    end
  end
  type = option_choice(type, 'SE', {'unit', 'period', 'twoway', 'driscoll-kraay', 'hac', 'classical'});
  if ~isempty(lags) && ~strcmp(type, 'driscoll-kraay')
    error('panelbrk:invalidOption', ['''SELags'' sets the lags of ''SE'', ''driscoll-kraay''; ', ...
          'with ''SE'', ''%s'' leave it out.'], type);
  end
  lagRule = '';
  if strcmp(type, 'driscoll-kraay')
    if isempty(lags)
      lags = floor(T ^ (1 / 4));
      lagRule = ', floor(T^(1/4))';
    end
    lags = option_number(lags, 'SELags', 'a whole number of lags, 0 or more', ...
                         @(v) v >= 0 && v == fix(v) && isfinite(v));
    if lags >= T
      error('panelbrk:tooFewPeriods', ['''SE'', ''driscoll-kraay'' with %d lags needs at least ', ...
            '%d periods, and the panel has %d: give ''SELags'' below %d.'], lags, lags + 1, T, T);
    end
  else
    lags = [];
  end
  residualDof = 'N-P';
  if unitEffects
    residualDof = 'N-M-P';
  end
  switch type
    case 'unit'
      description = sprintf('clustered by unit (%d clusters), HC1: factor M/(M-1)*(N-1)/(N-P)', M);
    case 'period'
      description = sprintf('clustered by period (%d clusters), HC1: factor T/(T-1)*(N-1)/(N-P)', T);
    case 'twoway'
      description = ['clustered by unit and by period (Cameron-Gelbach-Miller), HC1: factor ', ...
                     'G/(G-1)*(N-1)/(N-P) for each clustering'];
    case 'driscoll-kraay'
      description = sprintf(['Driscoll-Kraay, Bartlett kernel with %d lags%s, factor ', ...
                             'T/(T-1)*(N-1)/(N-P)'], lags, lagRule);
    case 'hac'
      description = ['HAC: quadratic spectral kernel on the period scores, Andrews'' AR(1) ', ...
                     'plug-in bandwidth, no prewhitening, factor T/(T-1)*(N-1)/(N-P)'];
    case 'classical'
      description = sprintf('classical: SSR/(%s) * inv(X''*W*X)', residualDof);
  end
  choice = struct('type', type, 'lags', lags, 'description', description);
end
