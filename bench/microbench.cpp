// Micro-benchmarks of the estimator's hot routines against the reference's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <tuple>
#include <thread>
#include <vector>

#include "estimator/block_sweep.h"
#include "estimator/moment_tables.h"
#include "numerics/array_checks.h"
#include "numerics/solvers.h"
#include "numerics/thread_budget.h"
#include "panel_generator.h"
#include "pathsolver/lower_factor.h"
#include "pathsolver/path_tables.h"
#include "tests/reference/reference_estimator.h"
#include "tests/reference/reference_kernels.h"

namespace {

using panelbrk::bench::Panel;
using panelbrk::bench::PanelRecipe;

// Panels are drawn once per size and shared by every benchmark of that size.
const Panel& panelOf(int M, int T, int K, panelbrk::bench::WeightKind kind) {
    static std::map<std::tuple<int, int, int, int>, std::unique_ptr<Panel>> cache;
    auto& slot = cache[{M, T, K, static_cast<int>(kind)}];
    if (!slot) {
        PanelRecipe recipe;
        recipe.M = M, recipe.T = T, recipe.K = K, recipe.weights = kind;
        slot = std::make_unique<Panel>(panelbrk::bench::generatePanel(recipe));
    }
    return *slot;
}

const Panel& tablePanel(const benchmark::State& state) {
    return panelOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                   static_cast<int>(state.range(2)), panelbrk::bench::WeightKind::dense);
}

void setTableCounters(benchmark::State& state, const Panel& p) {
    const double m = p.recipe.M, t = p.recipe.T, k = p.recipe.K;
    // Unavoidable flops: X_t'W, then its products with X_t and y_t (see panelbrk_wholecall).
    const double flops = 2.0 * m * m * k * t + 2.0 * m * k * k * t + 2.0 * m * k * t;
    state.counters["GFLOP"] = benchmark::Counter(flops * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// ---- moment tables ---------------------------------------------------------------------------

void BM_TablesReference(benchmark::State& state) {
    const Panel& p = tablePanel(state);
    for (auto _ : state) {
        panelbrk::reference::PeriodTables tb;
        panelbrk::reference::buildMomentTables(p.y.data(), p.X.data(), p.W.data(), p.recipe.M, p.recipe.T,
                                           p.recipe.K, tb);
        benchmark::DoNotOptimize(tb.gramTail.data());
    }
    setTableCounters(state, p);
}

template <panelbrk::KernelPath Path>
void BM_TablesFast(benchmark::State& state) {
    if (Path == panelbrk::KernelPath::avx2 && !panelbrk::avx2Available()) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    const Panel& p = tablePanel(state);
    const int threads = static_cast<int>(state.range(3));  // 0: the library's own choice
    for (auto _ : state) {
        panelbrk::MomentTables tb;
        panelbrk::buildMomentTables(p.y.data(), p.X.data(), p.W.data(), p.recipe.M, p.recipe.T,
                                    p.recipe.K, tb, threads, Path);
        benchmark::DoNotOptimize(tb.gramTail.data());
    }
    setTableCounters(state, p);
}

// The sizes of the "tables" and "both" standard panels.
void tableSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"M", "T", "K"});
    b->Args({1000, 40, 4})->Args({200, 100, 5});
    b->Unit(benchmark::kMillisecond);
}

void tableSizesWithThreads(benchmark::internal::Benchmark* b) {
    b->ArgNames({"M", "T", "K", "threads"});
    for (int threads : {1, 0}) b->Args({1000, 40, 4, threads})->Args({200, 100, 5, threads});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_TablesReference)->Apply(tableSizes);
BENCHMARK_TEMPLATE(BM_TablesFast, panelbrk::KernelPath::portable)->Apply(tableSizesWithThreads);
BENCHMARK_TEMPLATE(BM_TablesFast, panelbrk::KernelPath::avx2)->Apply(tableSizesWithThreads);

// ---- the gateway's symmetry check of W --------------------------------------------------------
// On the panels above, whose W is symmetric: it must cost far less than the tables it precedes.
void BM_SymmetryCheck(benchmark::State& state) {
    const Panel& p = tablePanel(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(panelbrk::isExactlySymmetric(p.W.data(), p.recipe.M));
}
BENCHMARK(BM_SymmetryCheck)->Apply(tableSizes);

// A W that is not exactly symmetric is measured pair by pair as well.
void BM_AsymmetryMeasure(benchmark::State& state) {
    const Panel& p = tablePanel(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(panelbrk::measureAsymmetry(p.W.data(), p.recipe.M));
}
BENCHMARK(BM_AsymmetryMeasure)->Apply(tableSizes);

// ---- the certified solver's tables of a dense W ---------------------------------------------
// The whole build: the gather, the product U = L Z with L packed and W compared with W' inside
// it, and the reductions. With asymmetric, W differs from W' in its first pair, which the
// product meets last, so it runs twice. GFLOP counts the product's multiply-adds, M^2 T (K+1).
// kernel: 0 the library's choice (the widest this processor has), 1 portable, 2 AVX2, 3 AVX-512,
// so that one run times them side by side.
void BM_PathTablesDense(benchmark::State& state) {
    const Panel& p = tablePanel(state);
    const int threads = static_cast<int>(state.range(3));  // 0: the library's own choice
    const auto kernel = static_cast<panelbrk::pathsolver::ProductKernel>(state.range(5));
    if (!panelbrk::pathsolver::productKernelAvailable(kernel)) {
        state.SkipWithError("this processor has not this kernel");
        return;
    }
    state.SetLabel(panelbrk::pathsolver::productKernelName(kernel));
    std::vector<double> W = p.W;
    if (state.range(4) != 0) W[1] += 0.25;
    const panelbrk::PanelView view{p.y.data(), p.X.data(), W.data(), p.recipe.M, p.recipe.T,
                                   p.recipe.K};
    for (auto _ : state) {
        panelbrk::pathsolver::PathTables tables;
        panelbrk::pathsolver::buildPathTables(view, tables, threads, {}, kernel);
        benchmark::DoNotOptimize(tables.gram.data());
    }
    const double m = p.recipe.M, t = p.recipe.T, k1 = p.recipe.K + 1;
    state.counters["GFLOP"] = benchmark::Counter(m * m * t * k1 * 1e-9,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PathTablesDense)
    ->ArgNames({"M", "T", "K", "threads", "asymmetric", "kernel"})
    ->Args({4000, 40, 4, 1, 0, 0})
    ->Args({4000, 40, 4, 0, 0, 0})
    ->Args({4000, 40, 4, 0, 1, 0})
    ->Args({1000, 40, 4, 1, 0, 0})
    ->Args({1000, 40, 4, 0, 0, 0})
    ->Args({4000, 40, 4, 1, 0, 1})
    ->Args({4000, 40, 4, 1, 0, 2})
    ->Args({4000, 40, 4, 1, 0, 3})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What the packing inside the product costs on one thread: every piece of L it packs, with the
// compare, without the multiply-adds.
void BM_PackLowerPanels(benchmark::State& state) {
    const Panel& p = panelOf(static_cast<int>(state.range(0)), 2, 1, panelbrk::bench::WeightKind::dense);
    const long long M = p.recipe.M, depth = 256;
    std::vector<double> panel(static_cast<std::size_t>(panelbrk::pathsolver::kTileRows * depth));
    for (auto _ : state) {
        bool differ = false;
        for (long long r0 = 0; r0 < M; r0 += panelbrk::pathsolver::kTileRows) {
            const long long end = std::min(M, r0 + panelbrk::pathsolver::kTileRows);
            for (long long c0 = 0; c0 < end; c0 += depth)
                differ |= panelbrk::pathsolver::packLowerPanel(p.W.data(), M, r0, c0,
                                                               std::min(end, c0 + depth), false,
                                                               panel.data());
        }
        benchmark::DoNotOptimize(differ);
        benchmark::DoNotOptimize(panel.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * M * M * 8);
}
BENCHMARK(BM_PackLowerPanels)->ArgName("M")->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// ---- Gauss-Jordan at n = 3 -------------------------------------------------------------------

// A well-conditioned 3 x 3 system; each iteration solves a fresh copy, as the sweeps do.
struct System3 {
    double a[9] = {4.0, 1.0, 0.5, 1.0, 3.0, 0.25, 0.5, 0.25, 2.0};
    double b[3] = {1.0, -2.0, 0.5};
};

// The reference's solver, which allocates its scratch on every call.
void BM_GaussJordanReference3(benchmark::State& state) {
    const System3 input;
    for (auto _ : state) {
        System3 s = input;
        panelbrk::reference::gaussJordanSolve(s.a, 3, s.b, 1);
        benchmark::DoNotOptimize(s.b);
    }
}
BENCHMARK(BM_GaussJordanReference3);

// N = 3: the size fixed at compile time; N = 0: taken at run time.
template <int N>
void BM_GaussJordanWith(benchmark::State& state) {
    const System3 input;
    int rows[3], cols[3], counts[3];
    for (auto _ : state) {
        System3 s = input;
        panelbrk::gaussJordanSolveWith<N>(s.a, 3, s.b, 1, rows, cols, counts);
        benchmark::DoNotOptimize(s.b);
    }
}
BENCHMARK_TEMPLATE(BM_GaussJordanWith, 3);
BENCHMARK_TEMPLATE(BM_GaussJordanWith, 0);

// ---- line-search objective -------------------------------------------------------------------

// A block matrix S (SPD), its negated gradient g and threshold c for K regressors, and a spread of
// gammas such as a line search visits.
struct BlockCase {
    int K;
    std::vector<double> S, g;
    double c = 0.05;
    std::vector<double> gammas;
    explicit BlockCase(int k) : K(k), S(static_cast<std::size_t>(k) * k), g(k) {
        for (int r = 0; r < K; ++r) {
            g[r] = -0.3 + 0.1 * r;
            for (int col = 0; col < K; ++col) S[r + K * col] = (r == col ? 2.0 : 0.0) + 0.1 / (1 + r + col);
        }
        for (int i = 0; i < 16; ++i) gammas.push_back(1e-3 * (1 << i) / 8.0);
    }
};

void BM_BlockObjectiveReference(benchmark::State& state) {
    const BlockCase bc(static_cast<int>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        const double gamma = bc.gammas[i++ & 15];
        benchmark::DoNotOptimize(panelbrk::reference::blockObjective(gamma, bc.S.data(), bc.K, bc.c, bc.g.data()));
    }
}
BENCHMARK(BM_BlockObjectiveReference)->ArgName("K")->Arg(3)->Arg(4)->Arg(5)->Arg(8);

void BM_BlockObjectiveFast(benchmark::State& state) {
    const BlockCase bc(static_cast<int>(state.range(0)));
    panelbrk::LineSearchScratch scratch(bc.K);
    std::size_t i = 0;
    for (auto _ : state) {
        const double gamma = bc.gammas[i++ & 15];
        benchmark::DoNotOptimize(
            panelbrk::blockObjective(gamma, bc.S.data(), bc.K, bc.c, bc.g.data(), scratch));
    }
}
BENCHMARK(BM_BlockObjectiveFast)->ArgName("K")->Arg(3)->Arg(4)->Arg(5)->Arg(8);

// ---- sweeps ----------------------------------------------------------------------------------

// All sweeps of one estimation on prebuilt tables, from fresh bracket seeds each time: the sweep
// stage of a whole call without its tables. Panels of the "sweeps" and "both" standard sets.
void BM_RunSweeps(benchmark::State& state) {
    PanelRecipe recipe;
    panelbrk::bench::standardPanel(state.range(0) == 0 ? "sweeps" : "both", recipe);
    const Panel p = panelbrk::bench::generatePanel(recipe);
    panelbrk::MomentTables tables;
    panelbrk::buildMomentTables(p.y.data(), p.X.data(), p.W.data(), recipe.M, recipe.T, recipe.K, tables);
    std::vector<double> theta(static_cast<std::size_t>(recipe.T) * recipe.K);
    long long sweeps = 0;
    for (auto _ : state) {
        panelbrk::BracketSeeds seeds;
        const panelbrk::SweepOutcome out = panelbrk::runSweeps(
            tables, panelbrk::SweepSettings{recipe.lambda, p.w.data(), recipe.tol, recipe.maxSweeps},
            p.theta0.data(), seeds, theta.data());
        sweeps = out.sweeps;
        benchmark::DoNotOptimize(theta.data());
    }
    state.counters["sweeps"] = static_cast<double>(sweeps);
    state.counters["per_sweep"] = benchmark::Counter(
        static_cast<double>(sweeps), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(recipe.name);
}
BENCHMARK(BM_RunSweeps)->ArgName("panel")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The automatic thread count as every search and bootstrap draw asks for it (threadBudget, the
// process's CPUs read once), against the machine's count it once asked for at every call
// (std::thread::hardware_concurrency, a file read by the C library); counter ratio: the old
// call's time over the new one's, measured in the same run.
void BM_ThreadBudget(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const int calls = 2000;
    const auto timed = [&](auto call) {
        const auto start = Clock::now();
        for (int c = 0; c < calls; ++c) benchmark::DoNotOptimize(call());
        return std::chrono::duration<double>(Clock::now() - start).count() / calls;
    };
    for (auto _ : state) benchmark::DoNotOptimize(panelbrk::threadBudget());
    const double budget = timed([] { return panelbrk::threadBudget(); });
    const double hardware = timed([] { return std::thread::hardware_concurrency(); });
    state.counters["budget_ns"] = 1e9 * budget;
    state.counters["hardware_concurrency_ns"] = 1e9 * hardware;
    state.counters["ratio"] = hardware / budget;
}
BENCHMARK(BM_ThreadBudget);

}  // namespace

BENCHMARK_MAIN();
