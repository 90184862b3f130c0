// Small operations on a sparse W in compressed columns (numerics/panel_view.h), each in time
// linear in its stored entries (times a logarithm where it looks entries up), none forming W.
#ifndef PANELBRK_NUMERICS_SPARSE_COLUMNS_H
#define PANELBRK_NUMERICS_SPARSE_COLUMNS_H

#include <algorithm>
#include <cmath>
#include <vector>

#include "numerics/array_checks.h"
#include "numerics/panel_view.h"

namespace panelbrk {

// W(r, c): the stored value, or 0 where none is stored.
inline double sparseValueAt(const SparseColumns& W, Index r, Index c) {
    const std::ptrdiff_t* begin = W.rowIndex + W.columnStart[c];
    const std::ptrdiff_t* end = W.rowIndex + W.columnStart[c + 1];
    const std::ptrdiff_t* at = std::lower_bound(begin, end, r);
    return at != end && *at == r ? W.values[at - W.rowIndex] : 0.0;
}

// The column of stored entry p.
inline Index sparseColumnOf(const SparseColumns& W, Index M, Index p) {
    const std::ptrdiff_t* start =
        std::upper_bound(W.columnStart, W.columnStart + M + 1, static_cast<std::ptrdiff_t>(p));
    return static_cast<Index>(start - W.columnStart) - 1;
}

// Position of the first stored value that is NaN or +-Inf, or -1.
inline Index firstNonFiniteStored(const SparseColumns& W, Index M) {
    return firstNonFinite(W.values, W.nonzeros(M));
}

// Whether every stored W(r, c) equals W(c, r), and the largest difference as measureAsymmetry
// gives it for a dense W. Every pair that differs has a stored entry, so the stored ones suffice.
inline Asymmetry measureSparseAsymmetry(const SparseColumns& W, Index M) {
    Asymmetry a;
    for (Index c = 0; c < M; ++c)
        for (std::ptrdiff_t p = W.columnStart[c]; p < W.columnStart[c + 1]; ++p) {
            const Index r = W.rowIndex[p];
            const double value = W.values[p], mirror = sparseValueAt(W, c, r);
            a.largestMagnitude = std::fmax(a.largestMagnitude, std::fabs(value));
            const double difference = std::fabs(value - mirror);
            if (difference > a.largestDifference || (std::isnan(difference) &&
                                                     !std::isnan(a.largestDifference))) {
                a.largestDifference = difference;
                a.row = std::max(r, c);
                a.col = std::min(r, c);
            }
        }
    return a;
}

inline bool isExactlySymmetricSparse(const SparseColumns& W, Index M) {
    for (Index c = 0; c < M; ++c)
        for (std::ptrdiff_t p = W.columnStart[c]; p < W.columnStart[c + 1]; ++p)
            if (!(W.values[p] == sparseValueAt(W, c, W.rowIndex[p]))) return false;
    return true;
}

// Owned compressed columns, for a transpose or a symmetrised copy.
struct SparseStore {
    std::vector<double> values;
    std::vector<std::ptrdiff_t> rowIndex, columnStart;
    SparseColumns view() const { return {values.data(), rowIndex.data(), columnStart.data()}; }
};

// W' in compressed columns (rows increasing within each column, as a counting sort leaves them).
inline void transposeSparse(const SparseColumns& W, Index M, SparseStore& out) {
    const std::ptrdiff_t nnz = W.nonzeros(M);
    out.values.assign(static_cast<std::size_t>(nnz), 0.0);
    out.rowIndex.assign(static_cast<std::size_t>(nnz), 0);
    out.columnStart.assign(static_cast<std::size_t>(M + 1), 0);
    for (std::ptrdiff_t p = 0; p < nnz; ++p) ++out.columnStart[W.rowIndex[p] + 1];
    for (Index c = 0; c < M; ++c) out.columnStart[c + 1] += out.columnStart[c];
    std::vector<std::ptrdiff_t> next(out.columnStart.begin(), out.columnStart.end() - 1);
    for (Index c = 0; c < M; ++c)
        for (std::ptrdiff_t p = W.columnStart[c]; p < W.columnStart[c + 1]; ++p) {
            const std::ptrdiff_t q = next[W.rowIndex[p]]++;
            out.values[q] = W.values[p];
            out.rowIndex[q] = c;
        }
}

// (W + W')/2 in compressed columns: the union of the two patterns, column by column.
inline void symmetriseSparse(const SparseColumns& W, Index M, SparseStore& out) {
    SparseStore transposed;
    transposeSparse(W, M, transposed);
    const SparseColumns Wt = transposed.view();
    out.values.clear();
    out.rowIndex.clear();
    out.values.reserve(static_cast<std::size_t>(2 * W.nonzeros(M)));
    out.rowIndex.reserve(static_cast<std::size_t>(2 * W.nonzeros(M)));
    out.columnStart.assign(static_cast<std::size_t>(M + 1), 0);
    for (Index c = 0; c < M; ++c) {
        std::ptrdiff_t p = W.columnStart[c], q = Wt.columnStart[c];
        const std::ptrdiff_t pEnd = W.columnStart[c + 1], qEnd = Wt.columnStart[c + 1];
        while (p < pEnd || q < qEnd) {
            const std::ptrdiff_t rp = p < pEnd ? W.rowIndex[p] : M, rq = q < qEnd ? Wt.rowIndex[q] : M;
            const std::ptrdiff_t r = std::min(rp, rq);
            const double a = rp == r ? W.values[p++] : 0.0, b = rq == r ? Wt.values[q++] : 0.0;
            out.values.push_back(0.5 * (a + b));
            out.rowIndex.push_back(r);
        }
        out.columnStart[c + 1] = static_cast<std::ptrdiff_t>(out.values.size());
    }
}

}  // namespace panelbrk

#endif
