function results = readme_speed(varargin)
%README_SPEED Every speed figure the README states, from one run: the README's Speed table.
%
%   results = readme_speed('Repeats', 3, 'Large', true)
%
%   Whole calls from Octave, each the median of Repeats calls after one untimed call (the large
%   ones without it), with the growth of the process's peak memory for the large panels:
%   panelbrk_breaks on Produc (48 states, 1970-1986, K = 5) by default, with 'Method',
%   'sweeps', with unit effects (K = 4) and on a tiny panel (M = 5, T = 10); panelbrk_test on
%   Produc and the tiny panel (999 draws); panelbrk_breaks and panelbrk_test on M = 50,
%   T = 1000, K = 5 and panelbrk_breaks on M = 100, T = 2000, K = 3 (breaks at T/4, T/2, 3T/4);
%   and with 'Large' (default true) at M = 100,000, T = 40, K = 3 (two breaks): W = [] against
%   its two modules (panelbrk_segments and panelbrk_path) in turn, the test, the spatial-error
%   W of a 10-nearest-neighbour matrix, unit effects (K = 2), and a dense W at M = 4000. Prints
%   a Markdown table to paste into the README, with the machine's threads and load. Run from
%   the repository root:
%     octave-cli --eval "addpath('build/gateway/octave'); addpath('toolbox'); addpath('bench'); readme_speed();"
  opts = struct('Repeats', 3, 'Large', true);
  opts = with_options(opts, varargin);
  warning('off', 'panelbrk:notConverged');
  here = fileparts(mfilename('fullpath'));
  produc = panelbrk_read(fullfile(here, '..', 'examples', 'data', 'produc.csv'));
  N = numel(produc.gsp);
  X = [ones(N, 1), log(produc.pcap), log(produc.pc), log(produc.emp), produc.unemp];
  y = log(produc.gsp);
  panel = {'Units', produc.state, 'Periods', produc.year};
  [yTiny, XTiny] = planted_panel(5, 10, 2, 4);
  [y50, X50] = planted_panel(50, 1000, 5, 1);
  [y100, X100] = planted_panel(100, 2000, 3, 3);
  calls = {
    'panelbrk_breaks, Produc',                       @() panelbrk_breaks(y, X, panel{:})
    'panelbrk_breaks, Produc, ''Method'', ''sweeps''', @() panelbrk_breaks(y, X, panel{:}, 'Method', 'sweeps')
    'panelbrk_breaks, Produc, unit effects',         @() panelbrk_breaks(y, X(:, 2:end), panel{:}, 'UnitEffects', true)
    'panelbrk_test, Produc (999 draws)',             @() panelbrk_test(y, X, panel{:})
    'panelbrk_breaks, M = 5, T = 10, K = 2',         @() panelbrk_breaks(yTiny, XTiny, 10)
    'panelbrk_test, M = 5, T = 10, K = 2',           @() panelbrk_test(yTiny, XTiny, 10)
    'panelbrk_breaks, M = 50, T = 1000, K = 5',      @() panelbrk_breaks(y50, X50, 1000)
    'panelbrk_test, M = 50, T = 1000, K = 5',        @() panelbrk_test(y50, X50, 1000)
    'panelbrk_breaks, M = 100, T = 2000, K = 3',     @() panelbrk_breaks(y100, X100, 2000)
  };
  rows = struct('label', {}, 'seconds', {}, 'memoryMB', {});
  for c = 1:size(calls, 1)
    out = calls{c, 2}();
    m = timed_call(calls{c, 2}, opts.Repeats);
    rows(end + 1) = struct('label', calls{c, 1}, 'seconds', m.seconds, 'memoryMB', NaN);
  end
  if opts.Large
    M = 100000;
    T = 40;
    [yL, XL] = two_break_panel(M, T);
    w = ones(T - 1, 1);
    Ws = grid_neighbours(M, 10);
    [yD, XD] = two_break_panel(4000, T);
    randn('state', 2);
    A = randn(4000, 50);
    WD = eye(4000) + (A * A') / 4000;
    WD = (WD + WD') / 2;
    large = {
      'panelbrk_breaks, M = 100,000, T = 40, K = 3',       @() panelbrk_breaks(yL, XL, T)
      'its modules: panelbrk_segments and panelbrk_path',  @() {panelbrk_segments(yL, XL, [], T, 0, 2), panelbrk_path(yL, XL, [], [], w)}
      'panelbrk_test, M = 100,000, T = 40, K = 3',         @() panelbrk_test(yL, XL, T)
      'the same panel, spatial-error W (10 neighbours)',   @() panelbrk_breaks(yL, XL, T, 'SpatialWeights', Ws, 'SpatialRho', 0.5)
      'the same panel, unit effects (K = 2)',              @() panelbrk_breaks(yL, XL(:, 2:3), T, 'UnitEffects', true)
      'panelbrk_breaks, M = 4000, T = 40, K = 3, dense W', @() panelbrk_breaks(yD, XD, T, 'W', WD)
    };
    for c = 1:size(large, 1)
      m = timed_call(large{c, 2}, opts.Repeats);
      rows(end + 1) = struct('label', large{c, 1}, 'seconds', m.seconds, 'memoryMB', m.peakGrowthMB);
    end
  end
  load = fileread('/proc/loadavg');
  fprintf('Octave %s, %d threads available, load average %s\n\n', version(), ...
          nproc(), strtok(load));
  fprintf('| call | time | memory |\n| --- | ---: | ---: |\n');
  for r = rows
    memory = '';
    if ~isnan(r.memoryMB)
      memory = sprintf('+%.0f MB', r.memoryMB);
    end
    fprintf('| %s | %s | %s |\n', r.label, seconds_text(r.seconds), memory);
  end
  results = rows;
end

function text = seconds_text(seconds)
  if seconds < 1
    text = sprintf('%.3g ms', 1000 * seconds);
  else
    text = sprintf('%.3g s', seconds);
  end
end
