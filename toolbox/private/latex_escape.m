function s = latex_escape(s)
  % Text for LaTeX: its special characters escaped.
  s = strrep(s, '\', char(1));
  s = regexprep(s, '([&%$#_{}])', '\\$1');
  s = strrep(s, char(1), '\textbackslash{}');
  s = strrep(s, '~', '\textasciitilde{}');
  s = strrep(s, '^', '\textasciicircum{}');
end
