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
int chooseThreadCount(Index M, Index T, Index K, Index tiles) {
    const double work = static_cast<double>(M) * static_cast<double>(M) *
                        static_cast<double>(T) * static_cast<double>(K);
    return static_cast<int>(std::min<Index>(threadsForWork(work, threadBudget()),
                                            std::max<Index>(tiles, 1)));
}

// Workers take tiles until none is left; a tile's result does not depend on which worker computed
// it. Each worker's scratch is allocated before any thread starts, so no worker allocates.
struct TileWork {
    TileFunction tabulate;
    const double *y, *X, *W;
    Index M, T, K, tiles;
    MomentTables* tables;
    std::atomic<Index> nextTile{0};

    void run(double* scratch) {
        for (Index tile = nextTile.fetch_add(1); tile < tiles; tile = nextTile.fetch_add(1))
            tabulate(y, X, W, M, T, K, tile, scratch, *tables);
    }
};

// Runs the work as threadCount workers in the process's pool, on the calling thread and up to
// threadCount - 1 pool threads; a worker the pool cannot staff leaves its tiles to the others.
void runTileWork(TileWork& work, int threadCount) {
    constexpr Index lanes = std::max(portable::kLanes, avx2::kLanes);
    const Index perWorker = (work.K * work.K + 3 * work.K) * lanes;
    // One block per worker, each starting on a multiple of `lanes` doubles.
    std::vector<double> storage(static_cast<std::size_t>(perWorker * threadCount + lanes));
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(storage.data());
    const std::uintptr_t alignment = lanes * sizeof(double);
    double* base = storage.data() + ((alignment - address % alignment) % alignment) / sizeof(double);

    // Worker i alone uses scratch block i.
    runTasks(threadCount, threadCount, [&work, base, perWorker](long long i) {
        work.run(base + perWorker * i);
    });
}

}  // namespace

bool avx2Available() { return avx2::supported(); }

void buildMomentTables(const double* y, const double* X, const double* W, int M, int T, int K,
                       MomentTables& tables, int threadCount, KernelPath path) {
    const Index m = M, t = T, k = K;
    tables.periods = t;
    tables.regressors = k;
    tables.gram.assign(static_cast<std::size_t>(t * k * k), 0.0);
    tables.gramTail.assign(static_cast<std::size_t>(t * k * k), 0.0);
    tables.cross.assign(static_cast<std::size_t>(t * k), 0.0);
    tables.crossTail.assign(static_cast<std::size_t>(t * k), 0.0);
    if (t <= 0 || k <= 0) return;

    const auto tileCount = [t](Index lanes) { return t / lanes + t % lanes; };
    const Index portableTiles = tileCount(portable::kLanes), avx2Tiles = tileCount(avx2::kLanes);
    if (path == KernelPath::automatic) {
        // Wider vectors pay unless they leave threads without a tile: at large M the kernel is
        // bound by reading X, and more threads then beat wider lanes.
        const int wanted = threadCount > 0 ? threadCount : chooseThreadCount(m, t, k, portableTiles);
        path = avx2Available() && (avx2Tiles >= wanted || avx2Tiles >= portableTiles)
                   ? KernelPath::avx2
                   : KernelPath::portable;
    }
    const TileFunction tabulate =
        path == KernelPath::avx2 ? avx2::tabulatePeriodTile : portable::tabulatePeriodTile;
    const Index tiles = path == KernelPath::avx2 ? avx2Tiles : portableTiles;
    if (threadCount <= 0) threadCount = chooseThreadCount(m, t, k, tiles);
    TileWork work{tabulate, y, X, W, m, t, k, tiles, &tables};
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
