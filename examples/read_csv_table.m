function [columns, header] = read_csv_table(file)
  % Reads a comma-separated file with a header row into a struct of columns named by the
  % header: numeric columns as double vectors, columns holding any non-number (quoted or not)
  % as cell arrays of strings. Fields may be quoted but hold no commas. Plain file reading, so
  % it runs the same in MATLAB and Octave.
  handle = fopen(file, 'r');
  if handle < 0
    error('panelbrk:noData', 'Cannot open %s.', file);
  end
  text = fread(handle, Inf, '*char')';
  fclose(handle);
  rows = regexp(strtrim(text), '\r?\n', 'split');
  header = strrep(strsplit(rows{1}, ','), '"', '');
  fields = cellfun(@(row) strsplit(row, ','), rows(2:end), 'UniformOutput', false);
  fields = vertcat(fields{:});
  columns = struct();
  for c = 1:numel(header)
    values = strrep(fields(:, c), '"', '');
    numbers = str2double(values);
    if any(isnan(numbers) & ~strcmpi(values, 'nan'))
      columns.(header{c}) = values;
    else
      columns.(header{c}) = numbers;
    end
  end
end
