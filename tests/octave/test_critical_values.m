function test_critical_values()
  % The simulated asymptotic critical values the toolbox ships agree with the published ones of
  % Bai and Perron (2003, J. Appl. Econometrics 18:1-22, and their 1998 Econometrica tables as
  % reprinted there) to within 4%, at the levels 0.10, 0.05 and 0.01: supF(1) = supF(1|0),
  % supF(2|1) and UDmax (mMax = 5), for trimmings 0.05 and 0.15.
  here = fileparts(mfilename('fullpath'));
  private = fullfile(here, '..', '..', 'toolbox', 'private');
  folder = tempname();
  mkdir(folder);
  cleanup = onCleanup(@() rmdir(folder, 's'));
  copyfile(fullfile(private, 'bai_perron_critical_values.m'), folder);
  addpath(folder);
  table = bai_perron_critical_values();
  rmpath(folder);
  published = [
    % test q   eps   m   0.10   0.05   0.01
      1    1  0.15  1    7.04   8.58  12.29
      1    2  0.15  1    9.81  11.47  15.37
      1    5  0.15  1   16.14  18.23  22.40
      1    1  0.05  1    8.02   9.63  13.58
      1    5  0.05  1   17.42  19.50  23.99
      3    1  0.15  2    8.51  10.13  13.89
      3    1  0.05  2    9.56  11.14  15.03
      2    1  0.15  5    7.46   8.88  12.37
      2    2  0.15  5   10.16  11.70  15.41
      2    1  0.05  5    8.78  10.17  13.74
  ];
  for r = 1:size(published, 1)
    key = published(r, 1:4);
    row = table(all(abs(table(:, 1:4) - key) < 1e-9, 2), :);
    assert(size(row, 1) == 1, 'row %s missing', mat2str(key));
    simulated = row([7, 8, 10]);
    relative = abs(simulated - published(r, 5:7)) ./ published(r, 5:7);
    assert(all(relative <= 0.04), 'row %s: simulated %s, published %s', mat2str(key), ...
           mat2str(simulated, 4), mat2str(published(r, 5:7)));
  end
  % Larger at smaller levels, NaN only where m + 1 regimes of eps do not fit.
  values = table(:, 5:end);
  possible = ~isnan(values(:, 1));
  assert(all(all(diff(values(possible, :), 1, 2) > 0)));
  regimes = table(:, 4) + (table(:, 1) ~= 3);
  assert(isequal(possible, regimes .* table(:, 3) <= 1 + 1e-9));
end
