function dates = check_break_dates(dates, T, h, name)
  % The breaks given by option name (first periods of regimes 2..m+1, indices 1..T) as a
  % double row, checked: whole periods from 2 to T (panelbrk:datesOutOfRange), increasing
  % (panelbrk:datesNotIncreasing), every regime, the first and last included, at least h periods
  % long (panelbrk:regimeTooShort). Not a numeric vector: panelbrk:invalidOption.
  if ~isnumeric(dates) || ~isreal(dates) || ~isvector(dates) || isempty(dates)
    error('panelbrk:invalidOption', '''%s'' must be a vector of periods (whole numbers 2..%d).', ...
          name, T);
  end
  dates = double(full(dates(:)'));
  bad = find(~(dates >= 2 & dates <= T & dates == round(dates)), 1);
  if ~isempty(bad)
    error('panelbrk:datesOutOfRange', ['''%s'' element %d is %g: a break date is the first ', ...
          'period of a new regime, a whole number from 2 to T = %d (periods are counted from ', ...
          '1, in the order of the period labels).'], name, bad, dates(bad), T);
  end
  bad = find(diff(dates) <= 0, 1);
  if ~isempty(bad)
    error('panelbrk:datesNotIncreasing', '''%s'' must increase; element %d (%g) follows %g.', ...
          name, bad + 1, dates(bad + 1), dates(bad));
  end
  lengths = diff([1, dates, T + 1]);
  short = find(lengths < h, 1);
  if ~isempty(short)
    edges = [1, dates, T + 1];
    error('panelbrk:regimeTooShort', ['''%s'' make regime %d (periods %d to %d) shorter ', ...
          'than %d periods (''MinRegimeLength'').'], name, short, edges(short), ...
          edges(short + 1) - 1, h);
  end
end
