function varargout = panelbrk_read(file)
%PANELBRK_READ Read a panel from a CSV file, as R's write.csv and spreadsheets write it.
%
%   data = panelbrk_read(file)             a struct with one field per column of the file
%   [data, header] = panelbrk_read(file)   and the header's names as written (a cell row)
%
%   The first line is the header. A column whose every field is a number or missing is a
%   double column vector, its missing fields NaN; any other column is a cell column of char
%   rows, the text as written. Missing, in a numeric column: NA, NaN, an empty field, quoted or
%   not (R's write.csv writes NA); in a text column an unquoted NA (R's missing string) is ''.
%   Numbers are read as str2double reads them (Inf, -Inf, 1e-3).
%   Fields may be quoted ("Rhode Island", "Smith, Jr."), with "" for a quote inside; a quoted
%   field may hold commas and line breaks. Blanks around an unquoted field are dropped. Lines
%   may end in LF or CR LF; a UTF-8 byte-order mark is dropped.
%
%   Field names: the header's names made valid (matlab.lang.makeValidName: "log gsp" becomes
%   logGsp), an empty name (the row-name column of write.csv) becomes Var1, Var2, ... by its
%   column, and repeated names get suffixes _1, _2. header keeps the names as written.
%
%   Then, for rows in any order and with gaps:
%     data = panelbrk_read('produc.csv');
%     fit = panelbrk_breaks(log(data.gsp), X, 'Units', data.state, 'Periods', data.year, ...
%                           'Missing', 'omit');   % rows with a NaN in y or X dropped
%
%   Errors: panelbrk:noData (the file cannot be opened, or has no header), panelbrk:badFile (a
%   line with another number of fields than the header, or a quote left open),
%   panelbrk:tooFewInputs, panelbrk:tooManyOutputs.
%
%   See also PANELBRK_BREAKS.

  check_call('panelbrk_read', nargin, 1, nargout, 2, '[data, header] = panelbrk_read(file)');
  if ~(ischar(file) && isrow(file))
    error('panelbrk:noData', 'panelbrk_read takes the name of a CSV file, as a char row.');
  end
  handle = fopen(file, 'r');
  if handle < 0
    error('panelbrk:noData', 'Cannot open %s: check the name and the current folder.', file);
  end
  text = reshape(fread(handle, Inf, '*char'), 1, []);
  fclose(handle);
  if numel(text) >= 3 && all(double(text(1:3)) == [239 187 191])
    text = text(4:end);
  end
  if isempty(strtrim(text))
    error('panelbrk:noData', '%s is empty: the first line must name the columns.', file);
  end
  [fields, quoted, record, lineOfRecord] = split_fields(text, file);
  columns = sum(record == 1);
  header = fields(record == 1);
  counts = accumarray(record(:), 1);
  wrong = find(counts ~= columns, 1);
  if ~isempty(wrong)
    error('panelbrk:badFile', ['Line %d of %s has %d fields where the header has %d: every ' ...
          'line needs one field per column (quote a field that holds a comma).'], ...
          lineOfRecord(wrong), file, counts(wrong), columns);
  end
  values = reshape(fields(record > 1), columns, [])';
  quotes = reshape(quoted(record > 1), columns, [])';
  names = field_names(header);
  data = struct();
  for c = 1:columns
    data.(names{c}) = column_values(values(:, c), quotes(:, c));
  end
  varargout = {data, header};
  varargout = varargout(1:max(nargout, 1));
end

% The fields of the file, split at the commas and line ends that are not inside quotes, blanks
% around them and their outer quotes taken off and "" made ", quoted marking the fields that
% had them; record numbers each field's
% record (blank lines skipped), lineOfRecord the line of the file each record starts on.
function [fields, quoted, record, lineOfRecord] = split_fields(text, file)
  isQuote = text == '"';
  if mod(sum(isQuote), 2) == 1
    error('panelbrk:badFile', '%s has a quote that is never closed.', file);
  end
  % A character lies inside quotes when an odd number of quotes comes before it.
  inside = mod(cumsum(isQuote) - isQuote, 2) == 1;
  newline = sprintf('\n');
  drop = text == sprintf('\r') & ~inside;
  text(drop) = [];
  inside(drop) = [];
  if text(end) ~= newline
    text(end + 1) = newline;
    inside(end + 1) = false;
  end
  lineEnd = text == newline & ~inside;
  delimiter = lineEnd | (text == ',' & ~inside);
  positions = find(delimiter);
  fields = mat2cell(text(~delimiter), 1, diff([0, positions]) - 1);
  fields = strtrim(fields);
  % The record of each field: one more than the line ends before its delimiter.
  record = 1 + [0, cumsum(lineEnd(positions(1:end - 1)))];
  lines = 1 + [0, cumsum(text == newline)];
  recordStarts = [1, positions(lineEnd(positions)) + 1];
  lineOfRecord = lines(recordStarts(1:end - 1));
  % Blank lines: a record of one empty field.
  perRecord = accumarray(record(:), 1)';
  blank = perRecord == 1 & cellfun(@isempty, fields(logical([1, diff(record)])));
  keep = ~blank(record);
  fields = fields(keep);
  renumber = cumsum(~blank);
  record = renumber(record(keep));
  lineOfRecord = lineOfRecord(~blank);
  quoted = ~cellfun(@isempty, regexp(fields, '^"[\s\S]*"$', 'once'));
  fields(quoted) = strrep(regexprep(fields(quoted), '^"([\s\S]*)"$', '$1'), '""', '"');
end

function names = field_names(header)
  names = header;
  for c = 1:numel(names)
    if isempty(strtrim(names{c}))
      names{c} = sprintf('Var%d', c);
    end
  end
  names = matlab.lang.makeUniqueStrings(matlab.lang.makeValidName(names));
end

% A numeric column when every field is a number or missing (NA and NaN as R and spreadsheets
% write them, or empty); text otherwise, where R's unquoted NA (a missing string) is ''.
function column = column_values(values, quoted)
  missing = cellfun(@isempty, values) | strcmp(values, 'NA') | strcmpi(values, 'NaN');
  numbers = str2double(values);
  if all(missing | ~isnan(numbers))
    numbers(missing) = NaN;
    column = numbers(:);
  else
    values(strcmp(values, 'NA') & ~quoted) = {''};
    column = values(:);
  end
end
