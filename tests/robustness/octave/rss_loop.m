function rss_loop(calls, module)
  % Calls module (panelbrk, the default, panelbrk_path or panelbrk_segments) calls times, alternating good calls
  % and calls that raise an error, and reports how much the resident memory of the process grew
  % after a warm-up of 500 calls.
  if nargin < 1, calls = 10000; end
  if nargin < 2, module = 'panelbrk'; end
  if strcmp(module, 'panelbrk_path')
    p = random_panel(20, 30, 3, 1);
    good = {p.y, p.X, p.W, [0.1, 0.01], p.w};
    bad = path_bad_calls();
  elseif strcmp(module, 'panelbrk_segments')
    p = random_panel(20, 30, 3, 1);
    good = {p.y, p.X, p.W, 30, 3, 2};
    bad = segments_bad_calls();
  else
    good = panel_arguments(random_panel(20, 30, 3, 1));
    bad = bad_calls();
  end
  call = str2func(module);
  warmup = 500;
  raised = 0;
  for i = 1:calls
    if i == warmup + 1, rss0 = vm_rss_kb(); end
    if mod(i, 2) == 1
      theta = call(good{:});
    else
      [what, inputs, outputs] = bad{1 + mod(i / 2, rows(bad)), 1:3};
      try
        results = cell(1, outputs);
        [results{:}] = call(inputs{:});
      catch err
        raised = raised + 1;
      end
    end
  end
  rss1 = vm_rss_kb();
  printf('rss_loop: %s, %d calls (%d raised); VmRSS %d kB after %d calls, %d kB after %d: growth %d kB\n', ...
         module, calls, raised, rss0, warmup, rss1, calls, rss1 - rss0);
end

function kb = vm_rss_kb()
  s = fileread('/proc/self/status');
  kb = str2double(regexp(s, 'VmRSS:\s*(\d+)', 'tokens', 'once'){1});
end
