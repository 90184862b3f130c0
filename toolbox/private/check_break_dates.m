function dates = check_break_dates(dates, T, h, name)
  % The breaks given by option name (first periods of regimes 2..m+1, indices 1..T) as a
  % double row, checked: whole periods from 2 to T, increasing, every regime (first and last
  % included) at least h periods long. panelbrk:invalidDates names the offending break.
  if ~isnumeric(dates) || ~isreal(dates) || isempty(dates) || ~isvector(dates) || ...
     ~all(isfinite(dates(:))) || any(dates(:) ~= round(dates(:)))
    error('panelbrk:invalidDates', ['''%s'' must be a vector of whole periods (the first periods ', ...
          'of regimes 2, 3, ...), from 2 to T = %d.'], name, T);
  end
  dates = double(dates(:)');
  outside = find(dates < 2 | dates > T, 1);
  if ~isempty(outside)
    error('panelbrk:invalidDates', ['''%s'' has period %g, outside 2..%d: a break is the first ', ...
          'period of a new regime, so it lies from the second to the last period.'], ...
          name, dates(outside), T);
  end
  backwards = find(diff(dates) <= 0, 1);
  if ~isempty(backwards)
    error('panelbrk:invalidDates', '''%s'' must be increasing; period %g follows %g.', ...
          name, dates(backwards + 1), dates(backwards));
  end
  lengths = diff([1, dates, T + 1]);
  short = find(lengths < h, 1);
  if ~isempty(short)
    error('panelbrk:invalidDates', ['''%s'' makes regime %d %d period(s) long, shorter than ', ...
          '''MinRegimeLength'' = %d: move or drop a break, or lower MinRegimeLength.'], ...
          name, short, lengths(short), h);
  end
end
