function dates = check_break_dates(dates, labels, values, h, name)
  % The breaks given by option name (first periods of regimes 2..m+1) as a double row of period
  % indices 1..T, checked. They are given as indices 2..T, or as the periods' labels: text
  % ('1981', {'1975', '1982'}, "1980Q3") or, when not all of them are indices, numbers that
  % are the periods' values (years). Whole periods from 2 to T (panelbrk:datesOutOfRange),
  % increasing (panelbrk:datesNotIncreasing), every regime, the first and last included, at
  % least h periods long (panelbrk:regimeTooShort). Neither: panelbrk:invalidOption.
  T = numel(labels);
  if ischar(dates) && isrow(dates) || isa(dates, 'string')
    dates = cellstr(dates);
  end
  if iscellstr(dates) && ~isempty(dates)
    [known, at] = ismember(dates(:)', labels(:)');
    if ~all(known)
      error('panelbrk:datesOutOfRange', ['''%s'' names the period %s, which the panel does not ', ...
            'have: give the labels of the periods (%s to %s) or their indices 2..%d.'], ...
            name, dates{find(~known, 1)}, labels{1}, labels{end}, T);
    end
    dates = at;
  end
  if ~isnumeric(dates) || ~isreal(dates) || ~isvector(dates) || isempty(dates)
    error('panelbrk:invalidOption', ['''%s'' must be a vector of periods (whole numbers 2..%d) ', ...
          'or of the periods'' labels.'], name, T);
  end
  dates = double(full(dates(:)'));
  [asValues, at] = ismember(dates, double(values(:)'));
  if ~all(dates >= 2 & dates <= T & dates == round(dates)) && all(asValues)
    dates = at;
  end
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
