function test_breaks_plots()
  % The three plots are written as PNG files without a display, and the summary names the
  % breaks and every regressor of the regime table.
  [y, X] = breaks_panel(20, 12, [5, 9], [1, -1; -1, 1]);
  fit = panelbrk_breaks(y, X, 12, 'Names', {'const', 'slope'}, 'PeriodLabels', 2001:2012);
  prefix = fullfile(tempdir(), sprintf('panelbrk_plots_%d', floor(1e6 * rand())));
  panelbrk_plot(fit, 'File', prefix);
  signature = uint8([137, 80, 78, 71]);
  for which = {'coefficients', 'criterion', 'path'}
    file = sprintf('%s_%s.png', prefix, which{1});
    handle = fopen(file, 'r');
    assert(handle >= 0, 'no file %s', file);
    bytes = fread(handle, Inf, '*uint8')';
    fclose(handle);
    delete(file);
    assert(numel(bytes) > 2000 && isequal(bytes(1:4), signature), '%s is not a PNG image', file);
  end
  text = panelbrk_summary(fit);
  for fragment = {'at 2005, 2009', '2001-2004', '2005-2008', '2009-2012', 'const', 'slope', '('}
    assert(~isempty(strfind(text, fragment{1})), 'the summary lacks "%s":\n%s', fragment{1}, text);
  end
end
