function test_breaks_intervals()
  % 'IntervalMethod': Bai's intervals of a single series with 'SE', 'classical' are strucchange's
  % confint(breakpoints(...)) (its defaults, het.reg = het.err = TRUE), its bounds (last periods
  % of regime 1) plus one; recorded with R 4.2, strucchange 1.5:
  %   confint(breakpoints(Nile ~ 1, h = 0.15), breaks = 1)    # 25 28 32
  %   confint(breakpoints(Nile ~ 1, h = 0.15), breaks = 1, level = 0.9)   # 26 28 31
  % And the intervals follow 'SE': on a panel whose errors share a period shock, clustering by
  % period widens them against clustering by unit, for both methods.
  nile = [...
          1120 1160 963 1210 1160 1160 813 1230 1370 1140 995 935 1110 994 1020 960 1180 799 958 1140 ...
          1100 1210 1150 1250 1260 1220 1030 1100 774 840 874 694 940 833 701 916 692 1020 1050 969 ...
          831 726 456 824 702 1120 1100 832 764 821 768 845 864 862 698 845 744 796 1040 759 ...
          781 865 845 944 984 897 822 1010 771 676 649 846 812 742 801 1040 860 874 848 890 ...
          744 749 838 1050 918 986 797 923 975 815 1020 906 901 1170 912 746 919 718 714 740 ...
         ]';
  fit = panelbrk_breaks(nile, ones(100, 1), 100, 'NumBreaks', 1, 'MinRegimeLength', 15, ...
                        'IntervalMethod', 'bai', 'SE', 'classical');
  assert(isequal(fit.breaks, 29), 'Nile: break %s, expected 29', mat2str(fit.breaks));
  assert(isequal(fit.intervals, [26, 33]), 'Nile: Bai interval %s, expected [26 33]', mat2str(fit.intervals));
  fit90 = panelbrk_breaks(nile, ones(100, 1), 100, 'NumBreaks', 1, 'MinRegimeLength', 15, ...
                          'IntervalMethod', 'bai', 'SE', 'classical', 'Level', 0.9);
  assert(isequal(fit90.intervals, [27, 32]), 'Nile: 90%% Bai interval %s, expected [27 32]', ...
         mat2str(fit90.intervals));
  text = evalc('panelbrk_summary(fit)');
  assert(~isempty(strfind(text, '95% interval of the first period (Bai): 29 [26, 33]')), ...
         'Nile: the summary does not name Bai''s interval:\n%s', text);
  lr = panelbrk_breaks(nile, ones(100, 1), 100, 'NumBreaks', 1, 'MinRegimeLength', 15);
  assert(lr.intervals(1) <= 29 && lr.intervals(2) >= 29, 'Nile: the LR interval %s misses the date', ...
         mat2str(lr.intervals));

  % 30 units, 24 periods, a slope break at 13 and a common shock per period.
  randn('state', 3);
  M = 30; T = 24;
  t = repmat((1:T)', M, 1);
  shock = 1.5 * randn(T, 1);
  x = randn(M * T, 1);
  y = x .* (1 + 0.6 * (t >= 13)) + shock(t) .* x + 0.5 * randn(M * T, 1);
  for method = {'lr', 'bai'}
    byUnit = panelbrk_breaks(y, x, T, 'NumBreaks', 1, 'IntervalMethod', method{1});
    byPeriod = panelbrk_breaks(y, x, T, 'NumBreaks', 1, 'IntervalMethod', method{1}, 'SE', 'period');
    assert(diff(byPeriod.intervals) > diff(byUnit.intervals), ...
           '%s: by period %s, not wider than by unit %s', method{1}, mat2str(byPeriod.intervals), ...
           mat2str(byUnit.intervals));
  end
end
