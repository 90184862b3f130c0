% panelbrk: common structural breaks in panel regressions.
%
% Estimation
%   panelbrk_breaks  - Date the common breaks: the exact least-SSR dates for every number of
%                      breaks, chosen by BIC, LWZ or sequential tests, with the adaptive
%                      group-fused-lasso path beside them; regime coefficients with clustered
%                      errors and intervals for the dates.
%   panelbrk_test    - Test for breaks (sup, UDmax, sequential, at known dates) with wild
%                      bootstrap p-values by unit, or asymptotic ones for few units.
%   panelbrk_regimes - The regime of every observation of a fit, in the order of the rows given.
%   panelbrk_read    - Read a panel from a CSV file as R and spreadsheets write it (NA, empty
%                      fields and NaN as NaN, quoted text).
%
% Reporting
%   panelbrk_summary - The breaks and the regime table of a fit, as text, LaTeX or Markdown.
%   panelbrk_plot    - Regimes with 95% bands, the criterion against the number of breaks
%                      and against lambda, the lambda path of every change, and a one-break
%                      test's statistic at every date; as PDF, SVG, EPS or PNG files.
%
% Compiled modules (built with make.m or CMake, in the folder you add to the path)
%   panelbrk_path    - The exact penalised path over a grid of lambdas, with certificates.
%   panelbrk         - Block coordinate descent at one lambda, bit for bit reproducible.
%   panelbrk_segments - The exact least-squares break dates for every number of breaks, and
%                      the SSR of given dates, from one pass over the data.
%   panelbrk_breaktest - The break tests and date intervals behind panelbrk_test.
%
% Examples: examples/produc_breaks.m and the other scripts in examples/.
