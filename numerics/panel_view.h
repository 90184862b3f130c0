// The panel both solvers read, borrowed from the caller: data only.
#ifndef PANELBRK_NUMERICS_PANEL_VIEW_H
#define PANELBRK_NUMERICS_PANEL_VIEW_H

#include <cstddef>

namespace panelbrk {

// A sparse M x M W in compressed columns, as the hosts store it: the entries of column c are
// values[p] at row rowIndex[p] for p in [columnStart[c], columnStart[c + 1]), rows increasing
// within a column. Entries not stored are exact zeros.
struct SparseColumns {
    const double* values = nullptr;
    const std::ptrdiff_t* rowIndex = nullptr;
    const std::ptrdiff_t* columnStart = nullptr;  // M + 1 entries

    bool given() const { return columnStart != nullptr; }
    std::ptrdiff_t nonzeros(std::ptrdiff_t M) const { return given() ? columnStart[M] : 0; }
};

// All arrays column-major doubles owned by the caller:
//   y  M*T responses; unit i, period t at index i*T + t (all periods of unit 0 first).
//   X  (M*T) x K regressors, column stride M*T; row i*T + t.
//   W  M x M weights between the units of one period (the unit weights); nullptr means the
//      identity where the callee says so.
//   sparseW  W in compressed columns instead; when given, W is ignored (and may be nullptr).
// T is the number of rows of the increment matrix, K its columns.
struct PanelView {
    const double* y = nullptr;
    const double* X = nullptr;
    const double* W = nullptr;
    int M = 0, T = 0, K = 0;
    SparseColumns sparseW;
};

}  // namespace panelbrk

#endif
