// The panel both solvers read, borrowed from the caller: data only.
#ifndef PANELBRK_NUMERICS_PANEL_VIEW_H
#define PANELBRK_NUMERICS_PANEL_VIEW_H

namespace panelbrk {

// All arrays column-major doubles owned by the caller:
//   y  M*T responses; unit i, period t at index i*T + t (all periods of unit 0 first).
//   X  (M*T) x K regressors, column stride M*T; row i*T + t.
//   W  M x M weights between the units of one period (the unit weights); nullptr means the
//      identity where the callee says so.
// T is the number of rows of the increment matrix, K its columns.
struct PanelView {
    const double* y = nullptr;
    const double* X = nullptr;
    const double* W = nullptr;
    int M = 0, T = 0, K = 0;
};

}  // namespace panelbrk

#endif
