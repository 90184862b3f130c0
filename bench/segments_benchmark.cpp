// The segment engine's search on its own: the dynamic programme over all partitions with up to
// 5 breaks (T = 1000, K = 5; goal 50 ms), with and without a factor cache (a bootstrap reruns
// the search with new cross moments on one engine), and the residualised tables it starts from.
// Threads as the benchmark's second argument (0: the machine's). And one row of the segment
// table (the SSRs of the 1000 segments ending at the last period, no factor cache) by the
// engine against the plain Cholesky per segment of tests/support/plain_segment_row.h, for
// K = 1..8, timed in turn in one run: the counter "ratio" is the engine's time over the plain
// form's (goal at most 1.1). Then a bootstrap's searches, kBatch sets of cross moments at once
// (searchBatch) against one search each, with the factor cache (the counter "ratio": batched
// over one at a time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "support/plain_segment_row.h"

#include "panel_generator.h"
#include "segments/residual_moments.h"
#include "segments/segment_engine.h"

namespace {

namespace segments = panelbrk::segments;

const panelbrk::bench::Panel& panel(int M, int T, int K) {
    static panelbrk::bench::Panel p = [&] {
        panelbrk::bench::PanelRecipe recipe;
        recipe.M = M, recipe.T = T, recipe.K = K;
        return panelbrk::bench::generatePanel(recipe);
    }();
    return p;
}

segments::PanelData view(const panelbrk::bench::Panel& p) {
    return segments::PanelData{p.y.data(), p.X.data(), nullptr, p.recipe.M, p.recipe.T, p.recipe.K};
}

void Tables(benchmark::State& state) {
    const auto& p = panel(50, 1000, 5);
    const int threads = static_cast<int>(state.range(0));
    segments::ResidualMoments moments;
    for (auto _ : state) segments::buildResidualMoments(view(p), moments, threads);
}
BENCHMARK(Tables)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void Search(benchmark::State& state) {
    const auto& p = panel(50, 1000, 5);
    segments::ResidualMoments moments;
    segments::buildResidualMoments(view(p), moments);
    segments::EngineSettings settings;
    settings.threads = static_cast<int>(state.range(0));
    settings.factorCacheBytes = state.range(1) ? std::size_t(1) << 30 : 0;
    const segments::SegmentEngine engine(p.recipe.T, p.recipe.K, moments.gram.data(), settings);
    const segments::CrossMoments cross{moments.cross.data(), moments.square.data()};
    segments::SearchResult result;
    for (auto _ : state) engine.search(cross, 5, result);
    state.counters["cached"] = engine.cachesFactors();
}
BENCHMARK(Search)->Args({1, 0})->Args({0, 0})->Args({1, 1})->Args({0, 1})->Unit(benchmark::kMillisecond);

// Generated once per K (panel() keeps its first panel only).
const segments::ResidualMoments& momentsOfK(int K) {
    static std::vector<segments::ResidualMoments> built(9);
    segments::ResidualMoments& moments = built[K];
    if (moments.gram.empty()) {
        panelbrk::bench::PanelRecipe recipe;
        recipe.M = 50, recipe.T = 1000, recipe.K = K;
        const panelbrk::bench::Panel p = panelbrk::bench::generatePanel(recipe);
        segments::buildResidualMoments(view(p), moments);
    }
    return moments;
}

double secondsOf(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void SegmentRow(benchmark::State& state) {
    const int K = static_cast<int>(state.range(0)), T = 1000, h = 2;
    const segments::ResidualMoments& moments = momentsOfK(K);
    segments::EngineSettings settings;
    settings.minRegimeLength = h;
    const segments::SegmentEngine engine(T, K, moments.gram.data(), settings);
    const segments::CrossMoments cross{moments.cross.data(), moments.square.data()};
    std::vector<double> row(T), plainRow(T), work;
    segments::SegmentWork engineWork;
    double engineSeconds = 0.0, plainSeconds = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int e = T - 200; e < T; ++e) engine.segmentRow(cross, e, row.data(), engineWork);
        engineSeconds += secondsOf(start);
        start = std::chrono::steady_clock::now();
        for (int e = T - 200; e < T; ++e)
            panelbrk::testing::plainSegmentRowOfK(K, h, moments.gram.data(), moments.cross.data(),
                                               moments.square.data(), e, plainRow.data(), work);
        plainSeconds += secondsOf(start);
        benchmark::DoNotOptimize(row.data());
        benchmark::DoNotOptimize(plainRow.data());
    }
    state.counters["ratio"] = engineSeconds / plainSeconds;
}
BENCHMARK(SegmentRow)->DenseRange(1, 8)->Unit(benchmark::kMillisecond);

void SearchBatch(benchmark::State& state) {
    const int K = 5, T = 1000;
    constexpr int kBatch = segments::SegmentEngine::kBatch;
    const segments::ResidualMoments& moments = momentsOfK(K);
    segments::EngineSettings settings;
    settings.threads = 1;
    settings.factorCacheBytes = std::size_t(1) << 30;
    const segments::SegmentEngine engine(T, K, moments.gram.data(), settings);
    // kBatch sets: the observed cross moments scaled by 1, 2, ..., kBatch.
    std::vector<std::vector<double>> sets(kBatch, moments.cross);
    std::vector<double> batch(moments.cross.size() * kBatch);
    for (int b = 0; b < kBatch; ++b)
        for (std::size_t n = 0; n < moments.cross.size(); ++n) {
            sets[b][n] *= b + 1;
            batch[n * kBatch + b] = sets[b][n];
        }
    std::vector<segments::SearchResult> batched(kBatch), single(kBatch);
    segments::SearchResult* results[kBatch];
    for (int b = 0; b < kBatch; ++b) results[b] = &batched[b];
    segments::SegmentWork work;
    double batchSeconds = 0.0, singleSeconds = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        engine.searchBatch(batch.data(), kBatch, 1, results, work);
        batchSeconds += secondsOf(start);
        start = std::chrono::steady_clock::now();
        for (int b = 0; b < kBatch; ++b) engine.search(segments::CrossMoments{sets[b].data(), nullptr}, 1, single[b]);
        singleSeconds += secondsOf(start);
    }
    state.counters["ratio"] = batchSeconds / singleSeconds;
}
BENCHMARK(SearchBatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
