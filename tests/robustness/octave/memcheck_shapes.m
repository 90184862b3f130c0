function shapes = memcheck_shapes()
  % The panels (rows M T K) of the memcheck runs' good calls: one period, an empty panel, no
  % regressors, and one large enough for threaded tables.
  shapes = [3 4 2; 5 12 3; 4 1 2; 0 5 2; 3 4 0; 300 30 3];
end
