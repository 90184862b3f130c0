function [m, out] = timed_call(call, repeats)
  % The median, fastest and slowest seconds of repeats calls of call, and the largest growth of
  % the process's peak resident memory during one (VmHWM, reset before each call through
  % /proc/self/clear_refs where Linux allows it); out is the last call's result.
  seconds = zeros(repeats, 1);
  growth = zeros(repeats, 1);
  for r = 1:repeats
    reset_peak();
    before = resident_kb('VmRSS');
    started = tic;
    out = call();
    seconds(r) = toc(started);
    growth(r) = (resident_kb('VmHWM') - before) / 1024;
  end
  m = struct('seconds', median(seconds), 'fastest', min(seconds), 'slowest', max(seconds), ...
             'peakGrowthMB', max(growth));
end

function reset_peak()
  fid = fopen('/proc/self/clear_refs', 'w');
  if fid >= 0
    fprintf(fid, '5');
    fclose(fid);
  end
end

function kb = resident_kb(field)
  kb = NaN;
  fid = fopen('/proc/self/status', 'r');
  if fid < 0
    return;
  end
  text = fread(fid, Inf, 'char=>char')';
  fclose(fid);
  token = regexp(text, [field, ':\s*(\d+)'], 'tokens', 'once');
  if ~isempty(token)
    kb = str2double(token{1});
  end
end
