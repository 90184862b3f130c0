function theta = estimate_with_cpp_api(p)
  % Theta for panel p from the C++ API, through the reference program named by
  % PANELBRK_REFERENCE: the panel goes over as raw doubles, the result comes back the same way.
  program = getenv('PANELBRK_REFERENCE');
  assert(~isempty(program), 'PANELBRK_REFERENCE must name the reference program');
  input = [tempname(), '.bin'];
  output = [tempname(), '.bin'];
  cleanup = onCleanup(@() delete_existing(input, output));
  fid = fopen(input, 'wb');
  fwrite(fid, [p.M, p.T, p.K, p.lambda, p.tol, p.maxSweeps], 'double');
  fwrite(fid, [p.y(:); p.X(:); p.W(:); p.Theta0(:); p.w(:)], 'double');
  fclose(fid);
  [status, text] = system(sprintf('"%s" "%s" "%s"', program, input, output));
  assert(status == 0, 'reference program failed: %s', text);
  fid = fopen(output, 'rb');
  theta = reshape(fread(fid, p.T * p.K, 'double'), p.T, p.K);
  fclose(fid);
end

function delete_existing(varargin)
  for i = 1:numel(varargin)
    if exist(varargin{i}, 'file')
      delete(varargin{i});
    end
  end
end
