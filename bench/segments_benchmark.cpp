// The segment engine's search on its own: the dynamic programme over all partitions with up to
// 5 breaks (T = 1000, K = 5; goal 50 ms), with and without a factor cache (a bootstrap reruns
// the search with new cross moments on one engine), and the residualised tables it starts from.
// Threads as the benchmark's second argument (0: the machine's).
#include <benchmark/benchmark.h>

#include <vector>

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

}  // namespace

BENCHMARK_MAIN();
