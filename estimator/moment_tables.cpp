#include "estimator/moment_tables.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "estimator/vector_kernels.h"
#include "numerics/thread_budget.h"
#include "numerics/thread_pool.h"

namespace panelbrk {

namespace {

using TileFunction = void (*)(const double*, const double*, const double*, Index, Index, Index,
                              Index, double*, MomentTables&);

// The multiply-adds of X_t' W over every period, shared among the threads the work repays.
// For a sparse W the stored entries take the place of M * M.
int chooseThreadCount(Index T, Index K, Index tiles, double weightEntries) {
    const double work = weightEntries * static_cast<double>(T) * static_cast<double>(K);
    return static_cast<int>(std::min<Index>(threadsForWork(work, threadBudget()),
                                            std::max<Index>(tiles, 1)));
}

// Workers take tiles until none is left; a tile's result does not depend on which worker computed
// it. Each worker's scratch is allocated before any thread starts, so no worker allocates.
using SparseTileFunction = void (*)(const double*, const double*, const SparseColumns&, Index,
                                    Index, Index, Index, double*, double*, MomentTables&);

struct TileWork {
    TileFunction tabulate;
    SparseTileFunction tabulateSparse;  // used when sparseW is given
    const double *y, *X, *W;
    SparseColumns sparseW;
    Index M, T, K, tiles;
    MomentTables* tables;
    std::atomic<Index> nextTile{0};

    // column: M zeros for a sparse W's tiles, unused otherwise.
    void run(double* scratch, double* column) {
        for (Index tile = nextTile.fetch_add(1); tile < tiles; tile = nextTile.fetch_add(1)) {
            if (sparseW.given())
                tabulateSparse(y, X, sparseW, M, T, K, tile, scratch, column, *tables);
            else
                tabulate(y, X, W, M, T, K, tile, scratch, *tables);
        }
    }
};

// Runs the work as threadCount workers in the process's pool, on the calling thread and up to
// threadCount - 1 pool threads; a worker the pool cannot staff leaves its tiles to the others.
void runTileWork(TileWork& work, int threadCount) {
    constexpr Index lanes = std::max(portable::kLanes, avx2::kLanes);
    // A sparse W's tiles also need a column of M doubles, rounded up to whole vectors.
    const Index column = work.sparseW.given() ? (work.M + lanes - 1) / lanes * lanes : 0;
    const Index perWorker = (work.K * work.K + 3 * work.K) * lanes + column;
    // One block per worker, each starting on a multiple of `lanes` doubles.
    std::vector<double> storage(static_cast<std::size_t>(perWorker * threadCount + lanes));
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(storage.data());
    const std::uintptr_t alignment = lanes * sizeof(double);
    double* base = storage.data() + ((alignment - address % alignment) % alignment) / sizeof(double);

    // Worker i alone uses scratch block i.
    runTasks(threadCount, threadCount, [&work, base, perWorker, column](long long i) {
        double* block = base + perWorker * i;
        work.run(block, block + perWorker - column);
    });
}

}  // namespace

bool avx2Available() { return avx2::supported(); }

void buildMomentTables(const double* y, const double* X, const double* W, int M, int T, int K,
                       MomentTables& tables, int threadCount, KernelPath path) {
    buildMomentTables(y, X, W, SparseColumns{}, M, T, K, tables, threadCount, path);
}

void buildMomentTables(const double* y, const double* X, const double* W,
                       const SparseColumns& sparseW, int M, int T, int K, MomentTables& tables,
                       int threadCount, KernelPath path) {
    const Index m = M, t = T, k = K;
    tables.periods = t;
    tables.regressors = k;
    tables.gram.assign(static_cast<std::size_t>(t * k * k), 0.0);
    tables.gramTail.assign(static_cast<std::size_t>(t * k * k), 0.0);
    tables.cross.assign(static_cast<std::size_t>(t * k), 0.0);
    tables.crossTail.assign(static_cast<std::size_t>(t * k), 0.0);
    if (t <= 0 || k <= 0) return;

    const double weightEntries = sparseW.given() ? static_cast<double>(sparseW.nonzeros(m))
                                                 : static_cast<double>(m) * static_cast<double>(m);
    const auto tileCount = [t](Index lanes) { return t / lanes + t % lanes; };
    const Index portableTiles = tileCount(portable::kLanes), avx2Tiles = tileCount(avx2::kLanes);
    if (path == KernelPath::automatic) {
        // Wider vectors pay unless they leave threads without a tile: at large M the kernel is
        // bound by reading X, and more threads then beat wider lanes.
        const int wanted = threadCount > 0 ? threadCount : chooseThreadCount(t, k, portableTiles, weightEntries);
        path = avx2Available() && (avx2Tiles >= wanted || avx2Tiles >= portableTiles)
                   ? KernelPath::avx2
                   : KernelPath::portable;
    }
    const SparseTileFunction tabulateSparse = path == KernelPath::avx2
                                                  ? avx2::tabulateSparsePeriodTile
                                                  : portable::tabulateSparsePeriodTile;
    const TileFunction tabulate =
        path == KernelPath::avx2 ? avx2::tabulatePeriodTile : portable::tabulatePeriodTile;
    const Index tiles = path == KernelPath::avx2 ? avx2Tiles : portableTiles;
    if (threadCount <= 0) threadCount = chooseThreadCount(t, k, tiles, weightEntries);
    TileWork work{tabulate, tabulateSparse, y, X, W, sparseW, m, t, k, tiles, &tables};
    runTileWork(work, static_cast<int>(std::min<Index>(threadCount, tiles)));

    // Tail sums, each accumulated from the last period up.
    const auto tailSums = [t](const std::vector<double>& table, std::vector<double>& tail,
                              Index width) {
        for (Index p = t - 1; p >= 0; --p) {
            const double* row = table.data() + p * width;
            double* out = tail.data() + p * width;
            const double* below = p + 1 < t ? tail.data() + (p + 1) * width : nullptr;
            for (Index e = 0; e < width; ++e) out[e] = (below ? below[e] : 0.0) + row[e];
        }
    };
    tailSums(tables.gram, tables.gramTail, k * k);
    tailSums(tables.cross, tables.crossTail, k);
}

}  // namespace panelbrk
