// One pass over the panel: the per-period weighted moments every lambda needs.
//
// For a dense W the work is the product U = L Z, where Z holds every period's regressors and
// response side by side (M x T(K+1)) and L is the lower triangle of the symmetrised W with half
// its diagonal, so that Z_t' W Z_t = Z_t' U_t + U_t' Z_t: half the multiply-adds of W Z. Each
// task packs the part of L it needs into the core's cache as it goes, comparing W with W' in
// the same reads (lower_factor.h), so W is read once and never copied. A diagonal W needs no
// product; a sparse W is read in its compressed columns.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pathsolver/path_tables.h"

#include "numerics/memory_budget.h"
#include "numerics/sparse_columns.h"
#include "numerics/thread_budget.h"
#include "numerics/thread_pool.h"
#include "pathsolver/lower_factor.h"
#include "pathsolver/lower_product.h"
#include "pathsolver/scratch_cache.h"

namespace panelbrk {
namespace pathsolver {

namespace {

constexpr Index kDepth = 256;     // columns of L packed at a time
constexpr Index kGroupTiles = 2;  // tiles of rows of U per task
constexpr Index kGroupCols = 32;  // columns of U per pass over a packed piece of L (a multiple
                                  // of kProductColumns): with it, that piece stays in the cache
constexpr Index kPieceStride = kTileRows * kDepth;  // one tile's packed piece of L

// a'b over n entries, in four lanes combined in a fixed order.
double dot(const double* a, const double* b, Index n) {
    double lane[4] = {0.0, 0.0, 0.0, 0.0};
    Index i = 0;
    for (; i + 4 <= n; i += 4)
        for (int l = 0; l < 4; ++l) lane[l] += a[i + l] * b[i + l];
    double s = (lane[0] + lane[1]) + (lane[2] + lane[3]);
    for (; i < n; ++i) s += a[i] * b[i];
    return s;
}

// identity or diagonal when W has no non-zero entry off its diagonal; otherwise symmetric here,
// and denseMoments tells whether it really is. Stops at the first off-diagonal entry.
WeightStructure diagonalStructure(const double* W, Index M) {
    if (W == nullptr) return WeightStructure::identity;
    bool unit = true;
    for (Index c = 0; c < M; ++c) {
        const double* column = W + M * c;
        for (Index r = 0; r < M; ++r)
            if (r != c && column[r] != 0.0) return WeightStructure::symmetric;
        unit = unit && column[c] == 1.0;
    }
    return unit ? WeightStructure::identity : WeightStructure::diagonal;
}

// The upper triangles of n periods' K1 x K1 sums (entry (k1, k2), k1 <= k2, of period t at
// sums[(k1 + K1 * k2) * n + t]) written into both triangles of raw, period t0 + t's block at
// (t0 + t) * K1 * K1.
void storeSymmetricSums(const double* sums, Index n, Index t0, Index K1,
                        std::vector<double>& raw) {
    for (Index t = 0; t < n; ++t)
        for (Index k2 = 0; k2 < K1; ++k2)
            for (Index k1 = 0; k1 <= k2; ++k1) {
                const double v = sums[(k1 + K1 * k2) * n + t];
                raw[(t0 + t) * K1 * K1 + k1 + K1 * k2] = v;
                raw[(t0 + t) * K1 * K1 + k2 + K1 * k1] = v;
            }
}

// Moments of column pairs (k1 <= k2) of every period, the response being column K, for a
// diagonal W (d = nullptr: the identity). raw[t][(K+1) x (K+1)] receives the unscaled sums.
// d[i * dStride] is unit i's weight.
void diagonalMoments(const PanelView& p, const double* d, Index dStride, int threads,
                     std::vector<double>& raw) {
    const Index M = p.M, T = p.T, K = p.K, K1 = K + 1, MT = M * T;
    constexpr Index chunk = 64;  // periods per task; each period is summed over units in order
    const Index chunks = (T + chunk - 1) / chunk;
    std::vector<double> scratch(static_cast<std::size_t>(K1 * K1 * T), 0.0);
    runTasks(chunks, threads, [&](Index ci) {
        const Index t0 = ci * chunk, n = std::min(T, t0 + chunk) - t0;
        double* sums = scratch.data() + K1 * K1 * t0;
        const auto column = [&](Index i, Index k) {
            return k < K ? p.X + MT * k + i * T + t0 : p.y + i * T + t0;
        };
        for (Index i = 0; i < M; ++i) {
            const double di = d ? d[i * dStride] : 1.0;
            for (Index k2 = 0; k2 < K1; ++k2) {
                const double* x2 = column(i, k2);
                for (Index k1 = 0; k1 <= k2; ++k1) {
                    const double* x1 = column(i, k1);
                    double* s = sums + (k1 + K1 * k2) * n;
                    for (Index t = 0; t < n; ++t) s[t] += di * (x1[t] * x2[t]);
                }
            }
        }
        storeSymmetricSums(sums, n, t0, K1, raw);
    });
}

// Rows of tiles [tile0, tile1) of U = L Z over all its columns, L's columns packed kDepth at a
// time into panels (kGroupTiles kTileRows kDepth doubles), as for a symmetric W while symmetric
// holds, else with Ws (average, as for packLowerPanel). A pair of W that differs clears
// symmetric; computed as for a symmetric W, the group then stops, to be computed again.
void lowerGroup(LowerProduct product, const double* W, Index M, const double* Z,
                Index columns, Index tile0, Index tile1, bool average,
                std::atomic<bool>& symmetric, double* panels, double* U) {
    const Index depth = std::min(M, tile1 * kTileRows);
    for (Index c0 = 0; c0 < depth; c0 += kDepth) {
        if (!average && !symmetric.load(std::memory_order_relaxed)) return;
        const Index c1 = std::min(c0 + kDepth, depth);
        bool differ = false;
        for (Index tile = tile0; tile < tile1; ++tile) {
            const Index end = std::min({c1, M, (tile + 1) * kTileRows});
            if (c0 < end)
                differ |= packLowerPanel(W, M, tile * kTileRows, c0, end, average,
                                         panels + kPieceStride * (tile - tile0));
        }
        if (differ) {
            symmetric.store(false, std::memory_order_relaxed);
            if (!average) return;
        }
        for (Index n0 = 0; n0 < columns; n0 += kGroupCols)
            product(panels, kPieceStride, M, Z, tile0, tile1, c0, c1, n0,
                    std::min(columns, n0 + kGroupCols), U);
    }
}

// Returns whether W is symmetric.
bool denseMoments(const PanelView& p, int threads, const InterruptHook& interrupt,
                  LowerProduct product, std::vector<double>& raw) {
    const Index M = p.M, T = p.T, K = p.K, K1 = K + 1, MT = M * T;
    const Index N = T * K1, columns = (N + kProductColumns - 1) / kProductColumns * kProductColumns;
    const Index tiles = (M + kTileRows - 1) / kTileRows;
    const Index groups = (tiles + kGroupTiles - 1) / kGroupTiles;
    constexpr Index unitBlock = 16;  // units per gathering task
    const Index unitBlocks = (M + unitBlock - 1) / unitBlock;
    const int workers = static_cast<int>(std::min<Index>(std::max(threads, 1), groups));

    // Z: column k*T + t is regressor k (k = K: the response) of period t, over the M units; U
    // the product; then each worker's pieces of L. Every entry is written before it is read.
    // With overcommit an allocation the machine cannot back succeeds and filling it kills the
    // process, so what is available is asked first.
    constexpr Index panelDoubles = kGroupTiles * kPieceStride;
    const Index doubles = 2 * M * columns + panelDoubles * workers;
    checkAllocation(static_cast<std::uint64_t>(doubles) * sizeof(double));
    ScratchBuffer scratch(static_cast<std::size_t>(doubles));
    double* const Z = scratch.data();
    double* const U = Z + M * columns;
    double* const panels = U + M * columns;

    runTasks(unitBlocks, threads, [&](Index task) {
        const Index i0 = task * unitBlock, i1 = std::min(M, i0 + unitBlock);
        for (Index n = 0; n < columns; ++n) {
            const Index k = n / T, t = n % T;
            double* out = Z + M * n;
            if (k < K)
                for (Index i = i0; i < i1; ++i) out[i] = p.X[MT * k + i * T + t];
            else if (k == K)
                for (Index i = i0; i < i1; ++i) out[i] = p.y[i * T + t];
            else
                for (Index i = i0; i < i1; ++i) out[i] = 0.0;
        }
    });

    interrupt.throwIfRequested();

    // Each group is computed as for a symmetric W until a pair is found to differ; the groups
    // begun before that are computed again with Ws, so the result does not depend on which group
    // found it. The last groups cost the most: they are handed out first.
    std::atomic<bool> symmetric{true};
    std::atomic<Index> next{0};
    std::vector<char> mirrored(static_cast<std::size_t>(groups), 0);  // each set by its task
    const auto runGroups = [&](bool again) {
        next.store(0);
        runTasks(workers, workers, [&](Index worker) {
            double* const own = panels + panelDoubles * worker;
            for (Index task = next.fetch_add(1); task < groups; task = next.fetch_add(1)) {
                const Index group = groups - 1 - task;
                char& mirror = mirrored[static_cast<std::size_t>(group)];
                if (again && !mirror) continue;
                const bool average = !symmetric.load(std::memory_order_relaxed);
                mirror = average ? 0 : 1;
                lowerGroup(product, p.W, M, Z, columns, group * kGroupTiles,
                           std::min(tiles, (group + 1) * kGroupTiles), average, symmetric, own, U);
            }
        });
    };
    runGroups(false);
    interrupt.throwIfRequested();
    if (!symmetric.load()) {
        runGroups(true);
        interrupt.throwIfRequested();
    }

    runTasks(T, threads, [&](Index t) {
        for (Index k2 = 0; k2 < K1; ++k2)
            for (Index k1 = 0; k1 <= k2; ++k1) {
                const double* z1 = Z + M * (k1 * T + t);
                const double* z2 = Z + M * (k2 * T + t);
                const double* u1 = U + M * (k1 * T + t);
                const double* u2 = U + M * (k2 * T + t);
                const double v = dot(z1, u2, M) + dot(u1, z2, M);
                raw[t * K1 * K1 + k1 + K1 * k2] = v;
                raw[t * K1 * K1 + k2 + K1 * k1] = v;
            }
    });
    return symmetric.load();
}

// For a sparse W: the weights of a diagonal one (its columns' diagonal entries, 0 where none is
// stored), or false when an entry off the diagonal is stored and not zero.
bool sparseDiagonal(const SparseColumns& W, Index M, std::vector<double>& d) {
    d.assign(static_cast<std::size_t>(M), 0.0);
    for (Index c = 0; c < M; ++c)
        for (std::ptrdiff_t q = W.columnStart[c]; q < W.columnStart[c + 1]; ++q) {
            if (W.rowIndex[q] == c)
                d[static_cast<std::size_t>(c)] = W.values[q];
            else if (W.values[q] != 0.0)
                return false;
        }
    return true;
}

// The moments of every period for a sparse W, from the compressed columns of Ws = (W + W')/2 (W
// itself when its stored entries are symmetric): for each unit c, u = (Ws Z_t)(c, :) from column
// c's entries, then Z_t(c, :)' u into the sums. O(nnz(W) T (K+1) + M T (K+1)^2); no M x M array.
// Periods go in chunks, each summed over units in order by one task. Returns whether W is
// symmetric.
bool sparseMoments(const PanelView& p, int threads, std::vector<double>& raw) {
    const Index M = p.M, T = p.T, K = p.K, K1 = K + 1, MT = M * T;
    const bool symmetric = isExactlySymmetricSparse(p.sparseW, M);
    SparseStore symmetrised;
    if (!symmetric) symmetriseSparse(p.sparseW, M, symmetrised);
    const SparseColumns Ws = symmetric ? p.sparseW : symmetrised.view();
    constexpr Index chunk = 32;  // periods per task
    const Index chunks = (T + chunk - 1) / chunk;
    const Index perTask = K1 * chunk + K1 * K1 * chunk;
    std::vector<double> scratch(static_cast<std::size_t>(perTask * chunks), 0.0);
    runTasks(chunks, threads, [&](Index ci) {
        const Index t0 = ci * chunk, n = std::min(T, t0 + chunk) - t0;
        double* u = scratch.data() + perTask * ci;
        double* sums = u + K1 * chunk;
        const auto column = [&](Index i, Index k) {
            return k < K ? p.X + MT * k + i * T + t0 : p.y + i * T + t0;
        };
        for (Index c = 0; c < M; ++c) {
            for (Index e = 0; e < K1 * n; ++e) u[e] = 0.0;
            for (std::ptrdiff_t q = Ws.columnStart[c]; q < Ws.columnStart[c + 1]; ++q) {
                const double w = Ws.values[q];
                const Index l = Ws.rowIndex[q];
                for (Index k = 0; k < K1; ++k) {
                    const double* zl = column(l, k);
                    double* uk = u + k * n;
                    for (Index t = 0; t < n; ++t) uk[t] += w * zl[t];
                }
            }
            for (Index k2 = 0; k2 < K1; ++k2) {
                const double* zc = column(c, k2);
                for (Index k1 = 0; k1 <= k2; ++k1) {
                    const double* uk = u + k1 * n;
                    double* s = sums + (k1 + K1 * k2) * n;
                    for (Index t = 0; t < n; ++t) s[t] += uk[t] * zc[t];
                }
            }
        }
        storeSymmetricSums(sums, n, t0, K1, raw);
    });
    return symmetric;
}

}  // namespace

void buildPathTables(const PanelView& panel, PathTables& tables, int threads,
                     const InterruptHook& interrupt, ProductKernel kernel) {
    if (!productKernelAvailable(kernel))
        throw std::invalid_argument(std::string("the ") + productKernelName(kernel) +
                                    " product kernel is not available on this processor");
    const Index M = panel.M, T = panel.T, K = panel.K, K1 = K + 1;
    tables.T = panel.T;
    tables.K = panel.K;
    // Every phase uses the threads that the largest one, the product, is worth.
    const bool sparse = panel.sparseW.given();
    const double work =
        sparse ? double(panel.sparseW.nonzeros(M)) * double(T) * double(K1) +
                     double(M) * double(T) * double(K1 * K1)
        : panel.W ? double(M) * double(M) * double(T) * double(K1)
                  : double(M) * double(T) * double(K1 * K1);
    const int workers = threadsForWork(work, threadBudget(threads));
    // A sparse W's diagonal weights, when it has no other entry.
    std::vector<double> sparseDiagonalWeights;
    const bool sparseIsDiagonal = sparse && sparseDiagonal(panel.sparseW, M, sparseDiagonalWeights);
    if (sparse) {
        const bool unit = sparseIsDiagonal &&
                          std::all_of(sparseDiagonalWeights.begin(), sparseDiagonalWeights.end(),
                                      [](double d) { return d == 1.0; });
        tables.weights = unit ? WeightStructure::identity
                         : sparseIsDiagonal ? WeightStructure::diagonal
                                            : WeightStructure::symmetric;
    } else {
        tables.weights = diagonalStructure(panel.W, M);
    }
    std::vector<double> raw(static_cast<std::size_t>(T * K1 * K1), 0.0);
    if (M > 0) {
        switch (tables.weights) {
            case WeightStructure::identity:
                diagonalMoments(panel, nullptr, 0, workers, raw);
                break;
            case WeightStructure::diagonal:
                if (sparse)
                    diagonalMoments(panel, sparseDiagonalWeights.data(), 1, workers, raw);
                else
                    diagonalMoments(panel, panel.W, M + 1, workers, raw);
                break;
            case WeightStructure::symmetric:
            case WeightStructure::nonSymmetric:
                if (sparse ? !sparseMoments(panel, workers, raw)
                           : !denseMoments(panel, workers, interrupt, lowerProduct(kernel), raw))
                    tables.weights = WeightStructure::nonSymmetric;
                break;
        }
    }
    const double scale = double(M) * double(T);
    tables.gram.assign(static_cast<std::size_t>(T * K * K), 0.0);
    tables.cross.assign(static_cast<std::size_t>(T * K), 0.0);
    tables.yWy.assign(static_cast<std::size_t>(T), 0.0);
    if (M == 0) return;
    for (Index t = 0; t < T; ++t) {
        const double* P = raw.data() + t * K1 * K1;
        for (Index c = 0; c < K; ++c) {
            for (Index r = 0; r < K; ++r) tables.gram[t * K * K + r + K * c] = P[r + K1 * c] / scale;
            tables.cross[t * K + c] = P[c + K1 * K] / scale;
        }
        tables.yWy[t] = P[K + K1 * K] / scale;
    }
    // The data are finite (the caller checks): what is not finite now overflowed.
    for (const std::vector<double>* table : {&tables.gram, &tables.cross, &tables.yWy})
        for (double v : *table)
            if (!std::isfinite(v)) throw MomentOverflowError();
}

}  // namespace pathsolver
}  // namespace panelbrk
