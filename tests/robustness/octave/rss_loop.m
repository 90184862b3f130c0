function rss_loop(calls)
  % Calls panelbrk calls times, alternating good calls and calls that raise an error, and
  % reports how much the resident memory of the process grew after a warm-up of 500 calls.
  if nargin < 1, calls = 10000; end
  good = panel_arguments(random_panel(20, 30, 3, 1));
  bad = bad_calls();
  warmup = 500;
  raised = 0;
  for i = 1:calls
    if i == warmup + 1, rss0 = vm_rss_kb(); end
    if mod(i, 2) == 1
      theta = panelbrk(good{:});
    else
      [what, inputs, outputs] = bad{1 + mod(i / 2, rows(bad)), 1:3};
      try
        if outputs == 2
          [p, q] = panelbrk(inputs{:});
        else
          theta = panelbrk(inputs{:});
        end
      catch err
        raised = raised + 1;
      end
    end
  end
  rss1 = vm_rss_kb();
  printf('rss_loop: %d calls (%d raised); VmRSS %d kB after %d calls, %d kB after %d: growth %d kB\n', ...
         calls, raised, rss0, warmup, rss1, calls, rss1 - rss0);
end

function kb = vm_rss_kb()
  s = fileread('/proc/self/status');
  kb = str2double(regexp(s, 'VmRSS:\s*(\d+)', 'tokens', 'once'){1});
end
