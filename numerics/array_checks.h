// Cheap checks of a call's arrays that the gateways report on: whether values are finite and how
// far a square matrix is from symmetric. They read the arrays once and change nothing.
#ifndef PANELBRK_NUMERICS_ARRAY_CHECKS_H
#define PANELBRK_NUMERICS_ARRAY_CHECKS_H

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "numerics/array_kernels.h"
#include "numerics/panel_view.h"
#include "numerics/thread_pool.h"

namespace panelbrk {

namespace detail {

// Index of the first NaN, Inf or -Inf among v[start..end-1], or -1.
inline Index firstNonFiniteIn(const double* v, Index start, Index end) {
    // Whole chunks are tested with integer operations on the exponent bits, which vectorise;
    // only a chunk that holds a non-finite value is searched element by element.
    constexpr Index kChunk = 256;
    constexpr std::uint64_t kExponent = 0x7ff0000000000000ull;
    for (Index first = start; first < end; first += kChunk) {
        const Index last = first + kChunk < end ? first + kChunk : end;
        bool any = false;
        for (Index i = first; i < last; ++i) {
            std::uint64_t bits;
            std::memcpy(&bits, v + i, sizeof bits);
            any |= (bits & kExponent) == kExponent;
        }
        if (!any) continue;
        for (Index i = first; i < last; ++i)
            if (!std::isfinite(v[i])) return i;
    }
    return -1;
}

// Entries per task of a check shared among threads: a pass over memory at its full speed.
constexpr Index kCheckEntriesPerTask = Index(1) << 20;

// Runs task(i) for i < count on up to `threads` threads; where the pool cannot be set up (no
// memory for it), on this thread alone. The tasks must not throw, and their results must not
// depend on which thread runs them.
template <class Task>
void runCheckTasks(Index count, int threads, const Task& task) {
    try {
        runTasks(count, threads, [&task](long long i) { task(i); });
    } catch (...) {
        for (Index i = 0; i < count; ++i) task(i);
    }
}

}  // namespace detail

// Index of the first NaN, Inf or -Inf among v[0..n-1], or -1 when all are finite. A large v is
// searched by up to `threads` threads; the index is the same for every count.
inline Index firstNonFinite(const double* v, Index n, int threads = 1) {
    constexpr Index kTask = detail::kCheckEntriesPerTask;
    if (threads <= 1 || n <= 2 * kTask) return detail::firstNonFiniteIn(v, 0, n);
    std::atomic<Index> first{n};
    detail::runCheckTasks((n + kTask - 1) / kTask, threads, [&](Index task) {
        const Index start = task * kTask;
        if (start >= first.load(std::memory_order_relaxed)) return;  // one lies before
        const Index found = detail::firstNonFiniteIn(v, start, start + kTask < n ? start + kTask : n);
        Index current = first.load();
        while (found >= 0 && found < current && !first.compare_exchange_weak(current, found)) {
        }
    });
    return first.load() < n ? first.load() : -1;
}

namespace detail {

// The bits in which W(r, c) and W(c, r) differ, OR-ed over the columns [c0, c1) of the
// column-pair part of W (c1 <= M - M % 2, c0 a multiple of kSymmetryTile) and the rows from c0
// down; the last column of an odd M is left to the caller.
constexpr Index kSymmetryTile = 32;

inline std::uint64_t asymmetryBits(const double* W, Index M, Index c0, Index c1) {
    const Index even = M - M % 2;
    std::uint64_t differ = 0;
#if defined(__GNUC__) && !defined(PANELBRK_PORTABLE)
    // 2 x 2 blocks against their mirror blocks, in tiles of kSymmetryTile x kSymmetryTile below
    // the diagonal that keep their mirror tiles' lines in the cache.
    typedef std::uint64_t Pair __attribute__((vector_size(16)));
    const auto load = [](const double* p) {
        Pair v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    Pair differs = {0, 0};
    for (Index r0 = c0; r0 < even; r0 += kSymmetryTile) {
        const Index r1 = r0 + kSymmetryTile < even ? r0 + kSymmetryTile : even;
        for (Index col = c0; col < c1; col += 2)
            for (Index row = r0; row < r1; row += 2) {
                const Pair lower0 = load(W + row + M * col);
                const Pair lower1 = load(W + row + M * (col + 1));
                const Pair upper0 = load(W + col + M * row);
                const Pair upper1 = load(W + col + M * (row + 1));
                differs |= (lower0 ^ Pair{upper0[0], upper1[0]}) |
                           (lower1 ^ Pair{upper0[1], upper1[1]});
            }
    }
    differ = differs[0] | differs[1];
#else
    for (Index c = c0; c < c1; ++c)
        for (Index r = c0; r < even; ++r) {
            std::uint64_t lower, upper;
            std::memcpy(&lower, W + r + M * c, sizeof lower);
            std::memcpy(&upper, W + c + M * r, sizeof upper);
            differ |= lower ^ upper;
        }
#endif
    return differ;
}

}  // namespace detail

// True when W (M x M, column-major) equals its transpose bit for bit: the usual case, decided in
// one pass of vector loads that compare 2 x 2 blocks with their mirror blocks. A large W is
// shared among up to `threads` threads by blocks of columns.
inline bool isExactlySymmetric(const double* W, Index M, int threads = 1) {
    constexpr Index kTile = detail::kSymmetryTile;
    const Index even = M - M % 2, blocks = (even + kTile - 1) / kTile;
    std::uint64_t differ = 0;
    if (threads <= 1 || M * M <= 2 * detail::kCheckEntriesPerTask) {
        differ = detail::asymmetryBits(W, M, 0, even);
    } else {
        // The first blocks hold the most rows: they go first.
        std::atomic<std::uint64_t> bits{0};
        detail::runCheckTasks(blocks, threads, [&](Index block) {
            if (bits.load(std::memory_order_relaxed) != 0) return;  // already decided
            const Index c0 = block * kTile, c1 = c0 + kTile < even ? c0 + kTile : even;
            bits.fetch_or(detail::asymmetryBits(W, M, c0, c1));
        });
        differ = bits.load();
    }
    for (Index c = even; c < M; ++c)  // an odd M leaves the last column
        for (Index r = 0; r < M; ++r) {
            std::uint64_t lower, upper;
            std::memcpy(&lower, W + r + M * c, sizeof lower);
            std::memcpy(&upper, W + c + M * r, sizeof upper);
            differ |= lower ^ upper;
        }
    return differ == 0;
}

// How far the M x M column-major matrix W is from symmetric: the largest |W(r,c) - W(c,r)|, at
// which (r, c) with r > c it occurs, and the largest |W(r,c)| over the whole matrix. Pairs with a
// NaN, and differences of infinities, are not counted (no comparison with them holds).
struct Asymmetry {
    double largestDifference = 0.0;
    Index row = 0, col = 0;
    double largestMagnitude = 0.0;
};

inline Asymmetry measureAsymmetry(const double* W, Index M) {
    // Square tiles below the diagonal against their mirror tiles above it, so that both are read
    // from the cache rather than one of them with a stride of M.
    constexpr Index kTile = 32;
    Asymmetry a;
    for (Index c0 = 0; c0 < M; c0 += kTile) {
        const Index c1 = c0 + kTile < M ? c0 + kTile : M;
        for (Index r0 = c0; r0 < M; r0 += kTile) {
            const Index r1 = r0 + kTile < M ? r0 + kTile : M;
            for (Index c = c0; c < c1; ++c)
                for (Index r = r0 > c ? r0 : c; r < r1; ++r) {
                    const double lower = W[r + M * c], upper = W[c + M * r];
                    const double difference = std::fabs(lower - upper);
                    if (difference > a.largestDifference) {
                        a.largestDifference = difference;
                        a.row = r;
                        a.col = c;
                    }
                    const double magnitude = std::fmax(std::fabs(lower), std::fabs(upper));
                    if (magnitude > a.largestMagnitude) a.largestMagnitude = magnitude;
                }
        }
    }
    return a;
}

// A cheap test of W (M x M, column-major or sparse columns, finite) against positive
// semidefiniteness, used as (W + W')/2: every diagonal entry and every 2 x 2 principal block
// [W(c,c) b; b W(r,r)], b = (W(r,c) + W(c,r))/2, of W + s I must be positive semidefinite, with
// s = 1e-10 of the largest absolute row or column sum (at least the slack of the toolbox's
// Cholesky test, so no W it accepts fails here). Necessary, not sufficient: W(1,1) < 0, -eye(M)
// or [1 2; 2 1] fail, a W negative only along a direction of three or more units passes. One
// pass over W in tiles, two more only when it fails without the slack (its stored entries when
// sparse, each mirror found by a binary search). Throws std::bad_alloc (M doubles).
struct IndefiniteBlock {
    bool found = false;
    Index row = 0, col = 0;   // row == col: a negative diagonal entry
};

namespace detail {

// sqrt(W(i,i) + s) into roots; false (found set) where W(i,i) + s is negative. sums(rowSums)
// adds each row's absolute sum into rowSums and returns the largest absolute column sum.
template <class Diagonal, class Sums>
bool diagonalRoots(Index M, const Diagonal& diagonal, const Sums& sums, std::vector<double>& roots,
                   IndefiniteBlock& block) {
    std::vector<double>& rowSums = roots;
    rowSums.assign(static_cast<std::size_t>(M), 0.0);
    double largest = sums(rowSums);
    for (Index i = 0; i < M; ++i) largest = std::fmax(largest, rowSums[i]);
    const double slack = 1e-10 * largest;
    for (Index i = 0; i < M; ++i) {
        const double shifted = diagonal(i) + slack;
        if (shifted < 0.0) {
            block.found = true;
            block.row = block.col = i;
            return false;
        }
        roots[i] = std::sqrt(shifted);
    }
    return true;
}

}  // namespace detail

namespace detail {

// The first 2 x 2 block (row > col) with |b| > roots[row] roots[col], in tiles of 32 x 32 below
// the diagonal that keep their mirror tiles' lines in the cache.
inline IndefiniteBlock firstBlockBeyond(const double* W, Index M, const std::vector<double>& roots) {
    constexpr Index kTile = 32;
    IndefiniteBlock block;
    for (Index c0 = 0; c0 < M; c0 += kTile) {
        const Index c1 = c0 + kTile < M ? c0 + kTile : M;
        for (Index r0 = c0; r0 < M; r0 += kTile) {
            const Index r1 = r0 + kTile < M ? r0 + kTile : M;
            for (Index c = c0; c < c1; ++c)
                for (Index r = r0 > c ? r0 : c + 1; r < r1; ++r) {
                    const double b = 0.5 * (W[r + M * c] + W[c + M * r]);
                    if (std::fabs(b) > roots[r] * roots[c]) {
                        block.found = true;
                        block.row = r;
                        block.col = c;
                        return block;
                    }
                }
        }
    }
    return block;
}

}  // namespace detail

inline IndefiniteBlock findIndefiniteBlock(const double* W, Index M) {
    // Without the slack first: a W that passes so passes with it, in one pass over W (the usual
    // case); the row sums that fix the slack are read only when it does not.
    std::vector<double> roots(static_cast<std::size_t>(M));
    bool negative = false;
    for (Index i = 0; i < M; ++i) {
        negative |= W[i + M * i] < 0.0;
        roots[i] = std::sqrt(std::fmax(W[i + M * i], 0.0));
    }
    if (!negative && !detail::firstBlockBeyond(W, M, roots).found) return IndefiniteBlock();
    IndefiniteBlock block;
    const auto sums = [&](std::vector<double>& rowSums) {
        double largest = 0.0;
        for (Index c = 0; c < M; ++c) {
            double column = 0.0;
            for (Index r = 0; r < M; ++r) {
                const double v = std::fabs(W[r + M * c]);
                rowSums[r] += v;
                column += v;
            }
            largest = std::fmax(largest, column);
        }
        return largest;
    };
    if (!detail::diagonalRoots(M, [&](Index i) { return W[i + M * i]; }, sums, roots, block)) return block;
    return detail::firstBlockBeyond(W, M, roots);
}

inline IndefiniteBlock findIndefiniteBlock(const SparseColumns& W, Index M) {
    IndefiniteBlock block;
    // The stored value at (r, c), 0 when there is none; the rows of a column increase.
    const auto at = [&](Index r, Index c) {
        const std::ptrdiff_t* first = W.rowIndex + W.columnStart[c];
        const std::ptrdiff_t* last = W.rowIndex + W.columnStart[c + 1];
        while (first < last) {
            const std::ptrdiff_t* middle = first + (last - first) / 2;
            if (*middle < r) first = middle + 1;
            else if (*middle > r) last = middle;
            else return W.values[middle - W.rowIndex];
        }
        return 0.0;
    };
    const auto sums = [&](std::vector<double>& rowSums) {
        double largest = 0.0;
        for (Index c = 0; c < M; ++c) {
            double column = 0.0;
            for (std::ptrdiff_t p = W.columnStart[c]; p < W.columnStart[c + 1]; ++p) {
                const double v = std::fabs(W.values[p]);
                rowSums[W.rowIndex[p]] += v;
                column += v;
            }
            largest = std::fmax(largest, column);
        }
        return largest;
    };
    std::vector<double> roots;
    if (!detail::diagonalRoots(M, [&](Index i) { return at(i, i); }, sums, roots, block)) return block;
    for (Index c = 0; c < M; ++c)
        for (std::ptrdiff_t p = W.columnStart[c]; p < W.columnStart[c + 1]; ++p) {
            const Index r = W.rowIndex[p];
            if (r == c) continue;
            const double b = 0.5 * (W.values[p] + at(c, r));
            if (std::fabs(b) > roots[r] * roots[c]) {
                block.found = true;
                block.row = r > c ? r : c;
                block.col = r > c ? c : r;
                return block;
            }
        }
    return block;
}

}  // namespace panelbrk

#endif
