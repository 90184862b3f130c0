function test_read()
  % panelbrk_read on files as R writes them, on the shipped panel, and on broken files.
  here = fileparts(mfilename('fullpath'));
  % Both fixtures were written by R 4.2.2 from one data frame:
  %   d <- data.frame(state = c("ALABAMA", "Rhode Island", "Smith, Jr.", "say \"hi\"",
  %                             "ALABAMA", NA),
  %                   year = c(1970L, 1970L, 1971L, 1971L, 1972L, 1972L),
  %                   gsp = c(28418, NA, 1.5e-3, -Inf, NaN, 7), empty = rep(NA, 6),
  %                   `log gsp` = c(10.25, 9.5, NA, 1, 2, 3), check.names = FALSE)
  %   write.csv(d, "r_write_csv.csv")                                  # row names, NA
  %   write.csv(d, "r_write_csv_na_empty.csv", na = "", row.names = FALSE)
  % (write.csv writes NaN as NA.)
  state = {'ALABAMA'; 'Rhode Island'; 'Smith, Jr.'; 'say "hi"'; 'ALABAMA'; ''};
  gsp = [28418; NaN; 1.5e-3; -Inf; NaN; 7];
  logGsp = [10.25; 9.5; NaN; 1; 2; 3];
  files = {'r_write_csv.csv', {'', 'state', 'year', 'gsp', 'empty', 'log gsp'};
           'r_write_csv_na_empty.csv', {'state', 'year', 'gsp', 'empty', 'log gsp'}};
  for f = 1:size(files, 1)
    [data, header] = panelbrk_read(fullfile(here, 'data', files{f, 1}));
    what = files{f, 1};
    assert(isequal(header, files{f, 2}), '%s: header', what);
    assert(isequal(data.state, state), '%s: quoted text, NA as ''''', what);
    assert(isequal(data.year, [1970; 1970; 1971; 1971; 1972; 1972]), '%s: year', what);
    assert(isequaln(data.gsp, gsp) && isequaln(data.logGsp, logGsp), '%s: numbers, NA as NaN', what);
    assert(isa(data.empty, 'double') && all(isnan(data.empty)), '%s: an all-missing column', what);
    if f == 1
      assert(isequal(data.Var1, (1:6)'), 'the unnamed row-name column');
    end
  end

  % The shipped panel with a few values deleted as a spreadsheet would (empty fields, CR LF) and
  % a line break inside a quoted name: the same numbers, NaN where deleted, and a fit on the
  % rows left that equals the fit of those rows given directly.
  complete = panelbrk_read(fullfile(here, '..', '..', 'examples', 'data', 'produc.csv'));
  text = fileread(fullfile(here, '..', '..', 'examples', 'data', 'produc.csv'));
  lines = regexp(strtrim(text), '\r?\n', 'split');
  deleted = [5, 100, 401];                     % data rows whose gsp goes missing
  gspColumn = find(strcmp(strrep(strsplit(lines{1}, ','), '"', ''), 'gsp'));
  for r = deleted
    fields = strsplit(lines{r + 1}, ',');
    fields{gspColumn} = '';
    lines{r + 1} = strjoin(fields, ',');
  end
  lines{2} = regexprep(lines{2}, '^"?ALABAMA"?', '"ALA\nBAMA"');
  file = [tempname(), '.csv'];
  handle = fopen(file, 'w');
  fprintf(handle, '%s\r\n', lines{:});
  fclose(handle);
  cleanup = onCleanup(@() delete(file));
  gapped = panelbrk_read(file);
  expected = complete.gsp;
  expected(deleted) = NaN;
  assert(isequaln(gapped.gsp, expected) && isequal(gapped.pcap, complete.pcap), 'Produc with gaps');
  assert(isequal(gapped.state{1}, sprintf('ALA\nBAMA')) && isequal(gapped.state(2:end), complete.state(2:end)), ...
         'a line break inside quotes');
  X = @(d) [log(d.pcap), log(d.pc), log(d.emp), d.unemp];
  kept = ~isnan(expected);
  omitted = panelbrk_breaks(log(gapped.gsp), X(gapped), 'Units', complete.state, ...
                            'Periods', gapped.year, 'UnitEffects', true, 'Missing', 'omit');
  Xcomplete = X(complete);
  direct = panelbrk_breaks(log(complete.gsp(kept)), Xcomplete(kept, :), 'Units', complete.state(kept), ...
                           'Periods', complete.year(kept), 'UnitEffects', true);
  assert(isequal(omitted.breaks, direct.breaks) && ...
         isequal(vertcat(omitted.regimes.coef), vertcat(direct.regimes.coef)), 'the fit of the gapped file');

  % Broken files, by name.
  bad = {'a,b\n1,2\n3\n', 'panelbrk:badFile', 'Line 3';
         'a,b\n"1,2\n', 'panelbrk:badFile', 'never closed';
         '', 'panelbrk:noData', 'empty'};
  for b = 1:size(bad, 1)
    handle = fopen(file, 'w');
    fprintf(handle, bad{b, 1});
    fclose(handle);
    try
      panelbrk_read(file);
      error('test:noError', 'bad file %d was read', b);
    catch failure
      assert(strcmp(failure.identifier, bad{b, 2}) && ~isempty(strfind(failure.message, bad{b, 3})), ...
             'bad file %d: %s', b, failure.message);
    end
  end
  try
    panelbrk_read(fullfile(here, 'no such file.csv'));
    error('test:noError', 'a missing file was read');
  catch failure
    assert(strcmp(failure.identifier, 'panelbrk:noData'), 'a missing file: %s', failure.message);
  end
end
