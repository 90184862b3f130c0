% panelbrk: common structural breaks in panel regressions.
%
% Estimation
%   panelbrk_breaks  - Date the common breaks: adaptive group-fused-lasso path, refit and
%                      selection by BIC or LWZ, regime coefficients with clustered errors.
%
% Reporting
%   panelbrk_summary - The breaks and the regime table of a fit, as text, LaTeX or Markdown.
%   panelbrk_plot    - Regimes with 95% bands, the criterion against the number of breaks
%                      and against lambda, and the lambda path of every change.
%
% Compiled modules (built with make.m or CMake, in the folder you add to the path)
%   panelbrk_path    - The exact penalised path over a grid of lambdas, with certificates.
%   panelbrk         - Block coordinate descent at one lambda, bit for bit reproducible.
%   panelbrk_segments - The exact least-squares break dates for every number of breaks, and
%                      the SSR of given dates, from one pass over the data.
%
% Examples: examples/produc_breaks.m and the other scripts in examples/.
