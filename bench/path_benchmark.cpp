// The certified path solver against the bit-exact sweeps, side by side in one run, on the same
// panels: one lambda, a 20-lambda path from lambdaMax down to lambdaMax/1000, the accuracy each
// reaches, and the table build's GFLOP/s against the machine's peak.
//
//   panelbrk_path_benchmark [--panel dense1000|dense4000|mid|produc|all] [--max-sweeps n] [--tol x]
//                           [--produc path/to/produc.csv] [--markdown]
//
// Exit status 2 when a certified point of the path fails to converge.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "estimator/estimate_break_path.h"
#include "panel_generator.h"
#include "pathsolver/solve_path.h"

#if defined(__GNUC__) && defined(__x86_64__) && !defined(PANELBRK_PORTABLE)
#include <immintrin.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;
namespace ps = panelbrk::pathsolver;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best of `repeats` runs (at least one), in seconds.
double bestTime(int repeats, const std::function<void()>& run) {
    // The minimum is kept because interruptions only add time; the starting value lies above any
    // real run.
    double best = 1e300;
    for (int r = 0; r < std::max(1, repeats); ++r) {
        const auto start = Clock::now();
        run();
        best = std::min(best, secondsSince(start));
    }
    return best;
}

// One problem in the form both solvers read. An empty W stands for the identity: viewOf then
// passes the path solver a null pointer, while identityIfEmpty writes the matrix out for the
// sweeps. w holds T - 1 weights, w[j - 1] for the change from period j - 1 to j.
struct BenchPanel {
    std::string name, description;
    int M = 0, T = 0, K = 0;
    std::vector<double> y, X, W, w;
    int targetBreaks = 0;  // the single lambda is chosen to keep this many breaks
};

// Adaptive break weights 1/||beta_t - beta_{t-1}|| from the exact per-period fit (lambda = 0).
std::vector<double> adaptiveWeights(const BenchPanel& p) {
    ps::PathTables tables;
    ps::buildPathTables({p.y.data(), p.X.data(), p.W.empty() ? nullptr : p.W.data(), p.M, p.T, p.K},
                        tables);
    // With lambda zero the penalty vanishes whatever the finite weights are, so ones can stand in
    // while the real weights are still unknown.
    const std::vector<double> ones(p.T - 1, 1.0);
    const double zero = 0.0;
    ps::PathResult fit;
    ps::solvePath(tables, ones.data(), &zero, 1, ps::PathOptions{}, fit);
    std::vector<double> w(p.T - 1);
    for (int j = 1; j < p.T; ++j) {
        double s = 0.0;
        // Row j >= 1 of theta is the change from period j - 1 to j, not a level, so its norm is
        // the size of the jump: changes of 0.3 and 0.4 give norm 0.5 and weight 2.
        for (int k = 0; k < p.K; ++k) s += fit.theta[j + p.T * k] * fit.theta[j + p.T * k];
        w[j - 1] = 1.0 / std::sqrt(s);
    }
    return w;
}

// Draws a dense panel from the default recipe, seed included, with the given sizes and breaks. The
// generator's own break weights are not copied; adaptiveWeights computes them anew from a fit that
// uses W. It reads y, X, W and the sizes, so it must follow their assignment.
BenchPanel syntheticPanel(const std::string& name, int M, int T, int K, int breaks, int target) {
    panelbrk::bench::PanelRecipe recipe;
    recipe.name = name;
    recipe.M = M, recipe.T = T, recipe.K = K, recipe.breaks = breaks;
    recipe.weights = panelbrk::bench::WeightKind::dense;
    const panelbrk::bench::Panel g = panelbrk::bench::generatePanel(recipe);
    BenchPanel p;
    p.name = name;
    char text[160];
    std::snprintf(text, sizeof text, "M=%d, T=%d, K=%d, dense W", M, T, K);
    p.description = text;
    p.M = M, p.T = T, p.K = K;
    p.y = g.y, p.X = g.X, p.W = g.W;
    p.w = adaptiveWeights(p);
    p.targetBreaks = target;
    return p;
}

// US states production: log(gsp) on a constant, log(pcap), log(pc), log(emp) and unemp, W = I.
bool producPanel(const std::string& path, BenchPanel& p) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    // The first line is dropped as a heading; a file without one would lose a data row and fail
    // the count below.
    std::getline(in, line);
    std::vector<std::vector<double>> rows;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string field;
        std::vector<double> values;
        while (std::getline(fields, field, ',')) values.push_back(std::atof(field.c_str()));
        // Lines with another number of fields are passed over, so a trailing blank line does no
        // harm, while a damaged data row shows up as a wrong count.
        if (values.size() == 11) rows.push_back(values);
    }
    p.name = "produc";
    p.description = "Produc, M=48, T=17, K=5, W = I";
    p.M = 48, p.T = 17, p.K = 5;
    // Exactly 48 * 17 = 816 rows are needed. They keep the file's order, so the file must list one
    // state after another with its periods in sequence. On failure p is left partly filled.
    if (rows.size() != static_cast<std::size_t>(p.M * p.T)) return false;
    const std::size_t MT = rows.size();
    p.y.resize(MT);
    p.X.assign(MT * p.K, 0.0);
    for (std::size_t r = 0; r < MT; ++r) {
        p.y[r] = std::log(rows[r][8]);
        // Each regressor fills one block of MT values. The constant comes first, and the last
        // regressor enters without a logarithm.
        p.X[r] = 1.0;
        p.X[r + MT] = std::log(rows[r][3]);
        p.X[r + 2 * MT] = std::log(rows[r][7]);
        p.X[r + 3 * MT] = std::log(rows[r][9]);
        p.X[r + 4 * MT] = rows[r][10];
    }
    p.w = adaptiveWeights(p);
    p.targetBreaks = 4;
    return true;
}

// The view holds bare pointers into p, so p must outlive it and its vectors must not be resized
// meanwhile.
ps::PanelView viewOf(const BenchPanel& p) {
    return {p.y.data(), p.X.data(), p.W.empty() ? nullptr : p.W.data(), p.M, p.T, p.K};
}

std::vector<double> identityIfEmpty(const BenchPanel& p) {
    if (!p.W.empty()) return p.W;
    std::vector<double> eye(static_cast<std::size_t>(p.M) * p.M, 0.0);
    for (int i = 0; i < p.M; ++i) eye[i + static_cast<std::size_t>(p.M) * i] = 1.0;
    return eye;
}

struct SweepRun {
    std::vector<double> theta;
    panelbrk::BreakPathReport report;
    double seconds = 0.0;
};

// One cold run from theta = 0. The vectors are allocated before the clock starts, so the time
// covers the estimator's call alone.
SweepRun runSweeps(const BenchPanel& p, const std::vector<double>& W, double lambda, double tol,
                   double maxSweeps) {
    SweepRun run;
    run.theta.assign(static_cast<std::size_t>(p.T) * p.K, 0.0);
    const std::vector<double> theta0(run.theta.size(), 0.0);
    const auto start = Clock::now();
    run.report = panelbrk::estimateBreakPath({p.y.data(), p.X.data(), W.data(), p.M, p.T, p.K},
                                             {lambda, p.w.data(), tol, maxSweeps}, theta0.data(),
                                             run.theta.data());
    run.seconds = secondsSince(start);
    return run;
}

// Builds fresh tables on every call, so timing this function measures tables and solve together.
// The solutions come back one after another in result.theta, T * K values for each lambda, in the
// order of lambdas.
ps::PathResult certifiedPath(const BenchPanel& p, const std::vector<double>& lambdas, int threads,
                             ps::PathTables* keep = nullptr) {
    ps::PathTables tables;
    ps::buildPathTables(viewOf(p), tables, threads);
    ps::PathOptions options;
    options.threads = threads;
    ps::PathResult result;
    ps::solvePath(tables, p.w.data(), lambdas.data(), static_cast<int>(lambdas.size()), options,
                  result);
    if (keep) *keep = tables;
    return result;
}

// Lists the periods with a nonzero change; row 0 is the starting level, not a break. The
// comparison with zero is exact, so even a tiny change counts, and two supports match only if both
// solvers put exact zeros in the same rows.
std::vector<int> supportOf(const double* theta, int T, int K) {
    std::vector<int> rows;
    for (int j = 1; j < T; ++j)
        for (int k = 0; k < K; ++k)
            if (theta[j + T * k] != 0.0) {
                rows.push_back(j);
                break;
            }
    return rows;
}

// The clock a busy core runs at, measured: a chain of dependent integer adds takes one cycle
// per add on every x86-64 core, so adds per second is cycles per second. The OS's "cpu MHz" is
// the nominal clock, well below what a loaded core runs at. 0 where it cannot be measured.
double measuredCoreHz() {
#if defined(__GNUC__) && defined(__x86_64__)
    const auto chain = [](long rounds) {
        unsigned long x = 0;
        for (long r = 0; r < rounds; ++r) asm volatile(".rept 1000\n\tadd $1, %0\n\t.endr" : "+r"(x));
        return x;
    };
    chain(20000);  // wakes the core to its working clock
    double best = 0.0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const long rounds = 50000;
        const auto start = Clock::now();
        chain(rounds);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::max(best, double(rounds) * 1000.0 / seconds);
    }
    return best;
#else
    return 0.0;
#endif
}

#if defined(__GNUC__) && defined(__x86_64__) && !defined(PANELBRK_PORTABLE)
// Independent chains of acc = acc * a + b, enough of them to cover the FMA units' latency (four
// cycles, two units: eight in flight) and few enough to stay in the registers.
constexpr int kPeakChains = 12;

// acc = acc * a + b on kPeakChains vectors, a slightly below one so that nothing overflows.
__attribute__((target("avx512f"))) double chains512(long rounds) {
    __m512d acc[kPeakChains];
    for (int c = 0; c < kPeakChains; ++c) acc[c] = _mm512_set1_pd(1.0 + c);
    const __m512d a = _mm512_set1_pd(1.0 - 1e-9), b = _mm512_set1_pd(1e-9);
    for (long r = 0; r < rounds; ++r)
        for (int c = 0; c < kPeakChains; ++c) acc[c] = _mm512_fmadd_pd(acc[c], a, b);
    double sum = 0.0;
    for (int c = 0; c < kPeakChains; ++c) sum += _mm512_reduce_add_pd(acc[c]);
    return sum;
}

__attribute__((target("avx2,fma"))) double chains256(long rounds) {
    __m256d acc[kPeakChains];
    for (int c = 0; c < kPeakChains; ++c) acc[c] = _mm256_set1_pd(1.0 + c);
    const __m256d a = _mm256_set1_pd(1.0 - 1e-9), b = _mm256_set1_pd(1e-9);
    for (long r = 0; r < rounds; ++r)
        for (int c = 0; c < kPeakChains; ++c) acc[c] = _mm256_fmadd_pd(acc[c], a, b);
    double lanes[4], sum = 0.0;
    for (int c = 0; c < kPeakChains; ++c) {
        _mm256_storeu_pd(lanes, acc[c]);
        sum += (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    }
    return sum;
}
#endif

// The double-precision flops a core does per second with the vectors of `kernel`, the kernel the
// tables used: fused multiply-adds of its width on every FMA unit, measured by a loop that keeps
// them all busy, in this run and at the clock a busy core runs at. This counts the FMA units and
// their width (AVX-512 may run on 512-bit units or on two passes of 256-bit ones) instead of
// assuming them. 0 for the portable kernel, which has no such peak.
double peakFlopsPerCore(ps::ProductKernel kernel) {
#if defined(__GNUC__) && defined(__x86_64__) && !defined(PANELBRK_PORTABLE)
    const ps::ProductKernel used = ps::resolvedProductKernel(kernel);
    if (used == ps::ProductKernel::portable) return 0.0;
    const double lanes = used == ps::ProductKernel::avx512 ? 8.0 : 4.0;
    const auto run = [&](long rounds) {
        const auto start = Clock::now();
        volatile double sink =
            used == ps::ProductKernel::avx512 ? chains512(rounds) : chains256(rounds);
        (void)sink;
        return secondsSince(start);
    };
    run(2000000);  // wakes the core to its working clock
    const long rounds = 4000000;
    double best = 1e300;
    for (int attempt = 0; attempt < 5; ++attempt) best = std::min(best, run(rounds));
    return double(rounds) * kPeakChains * lanes * 2.0 / best;
#else
    (void)kernel;
    return 0.0;
#endif
}

// The unit follows the size: 1.5 becomes "1.50 s" and 0.0123 becomes "12.3 ms".
std::string milliseconds(double s) {
    char text[32];
    if (s >= 1.0) std::snprintf(text, sizeof text, "%.2f s", s);
    else std::snprintf(text, sizeof text, "%.3g ms", s * 1e3);
    return text;
}

int benchmark(const BenchPanel& p, double tol, double maxSweeps, bool markdown) {
    const std::vector<double> W = identityIfEmpty(p);
    ps::PathTables tables;
    ps::buildPathTables(viewOf(p), tables);
    const double top = ps::lambdaMax(tables, p.w.data());

    // The single lambda: the largest on a fine grid that keeps the target number of breaks.
    std::vector<double> fine(80);
    for (int l = 0; l < 80; ++l) fine[l] = top * std::pow(1e-4, l / 79.0);
    const ps::PathResult scan = certifiedPath(p, fine, 0);
    double lambda = fine.back();
    for (std::size_t l = 0; l < fine.size(); ++l)
        if (scan.points[l].breaks >= p.targetBreaks) {
            lambda = fine[l];
            break;
        }

    // One lambda, cold: tables and solve against one call of the sweeps.
    ps::PathResult single;
    const double certifiedSingle = bestTime(5, [&] { single = certifiedPath(p, {lambda}, 0); });
    const SweepRun sweeps = runSweeps(p, W, lambda, tol, maxSweeps);
    const auto sweepsCert =
        ps::certifyPoints(tables, p.w.data(), &lambda, 1, sweeps.theta.data()).front();
    double distance = 0.0;
    for (std::size_t i = 0; i < sweeps.theta.size(); ++i) {
        const double d = sweeps.theta[i] - single.theta[i];
        distance += d * d;
    }
    distance = std::sqrt(distance);
    const bool sameSupport = supportOf(sweeps.theta.data(), p.T, p.K) ==
                             supportOf(single.theta.data(), p.T, p.K);

    // The path: 20 lambdas, lambdaMax down to lambdaMax/1000.
    std::vector<double> path(20);
    for (int l = 0; l < 20; ++l) path[l] = top * std::pow(1e-3, l / 19.0);
    ps::PathResult certified;
    const double certifiedPathTime = bestTime(3, [&] { certified = certifiedPath(p, path, 0); });
    // The sweeps' accuracy over the points where they converged, and apart from it the points
    // where they reached the sweep limit (their KKT says only how far they got).
    double sweepsPath = 0.0, worstSweepsKkt = 0.0, worstUnconvergedKkt = 0.0, worstConvergedDistance = 0.0;
    int sweepsConverged = 0, certifiedConverged = 0;
    double worstKkt = 0.0;
    for (int l = 0; l < 20; ++l) {
        const SweepRun run = runSweeps(p, W, path[l], tol, maxSweeps);
        sweepsPath += run.seconds;
        sweepsConverged += run.report.converged;
        const double kkt = ps::certifyPoints(tables, p.w.data(), &path[l], 1, run.theta.data()).front().kkt;
        double& worst = run.report.converged ? worstSweepsKkt : worstUnconvergedKkt;
        worst = std::max(worst, kkt);
        if (run.report.converged) {
            double d = 0.0;
            for (std::size_t i = 0; i < run.theta.size(); ++i) {
                const double e = run.theta[i] - certified.theta[l * run.theta.size() + i];
                d += e * e;
            }
            worstConvergedDistance = std::max(worstConvergedDistance, std::sqrt(d));
        }
        certifiedConverged += certified.points[l].converged;
        worstKkt = std::max(worstKkt, certified.points[l].kkt);
    }

    // Table build GFLOP/s: the half product of the symmetric W, M^2 T (K+1), and the period
    // reductions, 2 M T (K+1)^2; nothing to multiply for a diagonal W.
    const double K1 = p.K + 1;
    const double flops = p.W.empty() ? 2.0 * p.M * p.T * K1 * K1 / 2.0
                                     : double(p.M) * p.M * p.T * K1 + 2.0 * p.M * p.T * K1 * K1;
    ps::PathTables scratch;
    const double oneThread = bestTime(5, [&] { ps::buildPathTables(viewOf(p), scratch, 1); });
    const double allThreads = bestTime(5, [&] { ps::buildPathTables(viewOf(p), scratch, 0); });
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const ps::ProductKernel kernel = ps::resolvedProductKernel(ps::ProductKernel::automatic);
    const double peak = peakFlopsPerCore(kernel);
    const double hz = measuredCoreHz();

    const double singleSpeedup = sweeps.seconds / certifiedSingle;
    const double pathSpeedup = sweepsPath / certifiedPathTime;
    const int sweepsUnconverged = 20 - sweepsConverged;
    char convergedKkt[32] = "none converged", unconverged[64] = "0";
    if (sweepsConverged > 0) std::snprintf(convergedKkt, sizeof convergedKkt, "%.1e", worstSweepsKkt);
    if (sweepsUnconverged > 0)
        std::snprintf(unconverged, sizeof unconverged, "%d (their worst KKT %.1e)", sweepsUnconverged,
                      worstUnconvergedKkt);
    if (markdown) {
        std::printf("| %s | %d | %s | %s | %.0fx | %s | %s | %.0fx | %d/20 | %d/20 | %.1e | %s | %s | %s | %.2g | %.1f / %.1f (%.0f%% / %.0f%% of peak) |\n",
                    p.description.c_str(), single.points[0].breaks, milliseconds(certifiedSingle).c_str(),
                    milliseconds(sweeps.seconds).c_str(), singleSpeedup,
                    milliseconds(certifiedPathTime).c_str(), milliseconds(sweepsPath).c_str(),
                    pathSpeedup, certifiedConverged, sweepsConverged, worstKkt, convergedKkt, unconverged,
                    sweeps.report.converged ? (sameSupport ? "same" : "differs") : "sweeps not converged",
                    std::max(distance, worstConvergedDistance) / tol, flops / oneThread * 1e-9, flops / allThreads * 1e-9,
                    peak > 0 ? 100.0 * flops / oneThread / peak : 0.0,
                    peak > 0 ? 100.0 * flops / allThreads / (peak * cores) : 0.0);
    } else {
        std::printf("%s (lambdaMax %.6g)\n", p.description.c_str(), top);
        std::printf("  one lambda %.6g: certified %s (%d breaks, kkt %.1e, gap %.1e)\n", lambda,
                    milliseconds(certifiedSingle).c_str(), single.points[0].breaks,
                    single.points[0].kkt, single.points[0].gap);
        std::printf("              sweeps %s (%lld sweeps, %s, kkt %.1e), speed-up %.1fx\n",
                    milliseconds(sweeps.seconds).c_str(), sweeps.report.sweeps,
                    sweeps.report.converged ? "converged" : "limit reached", sweepsCert.kkt,
                    singleSpeedup);
        std::printf("              support %s; ||sweeps - certified|| = %.3g = %.3g tol\n",
                    sameSupport ? "identical" : "differs", distance, distance / tol);
        std::printf("  20-lambda path: certified %s (%d/20 converged, worst kkt %.1e)\n",
                    milliseconds(certifiedPathTime).c_str(), certifiedConverged, worstKkt);
        std::printf("                  20 cold sweeps %s (%d/20 converged, worst kkt of those %s; "
                    "unconverged %s), speed-up %.1fx\n",
                    milliseconds(sweepsPath).c_str(), sweepsConverged, convergedKkt, unconverged, pathSpeedup);
        std::printf("                  converged sweeps lie up to %.3g tol from the minimiser\n",
                    worstConvergedDistance / tol);
        std::printf("  tables (%s): %.1f GFLOP/s on one thread, %.1f on all %u; "
                    "peak %.1f per core (%s FMA loop, %.0f flops a cycle at %.2f GHz)",
                    p.W.empty() ? "no product" : ps::productKernelName(kernel),
                    flops / oneThread * 1e-9,
                    flops / allThreads * 1e-9, cores, peak * 1e-9, ps::productKernelName(kernel),
                    hz > 0 ? peak / hz : 0.0, hz * 1e-9);
        if (peak > 0)
            std::printf(": %.0f%% and %.0f%% of it", 100.0 * flops / oneThread / peak,
                        100.0 * flops / allThreads / (peak * cores));
        std::printf("\n");
    }
    return certifiedConverged == 20 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string panel = "all", producPath = "examples/data/produc.csv";
    double tol = 1e-8, maxSweeps = 1e5;
    bool markdown = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i onto the option's operand, so the loop does not read it as an option itself. At
        // the end of the arguments it returns an empty string.
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--panel") panel = value();
        else if (arg == "--max-sweeps") maxSweeps = std::atof(value().c_str());
        else if (arg == "--tol") tol = std::atof(value().c_str());
        else if (arg == "--produc") producPath = value();
        else if (arg == "--markdown") markdown = true;
        else {
            std::fprintf(stderr, "usage: %s [--panel dense1000|dense4000|mid|produc|all] [--max-sweeps n] "
                                 "[--tol x] [--produc file] [--markdown]\n", argv[0]);
            return 1;
        }
    }
    // Printed once before any panel runs, so the rows of several panels form one table.
    if (markdown)
        std::printf("| panel | breaks | one lambda: certified | sweeps | speed-up | 20-lambda path: certified | 20 cold sweeps | speed-up | certified converged | sweeps converged | worst KKT certified | worst KKT sweeps, converged points | unconverged sweeps | support vs sweeps | converged sweeps' distance / tol, worst | tables GFLOP/s 1 thread / all |\n"
                    "| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |\n");
    // benchmark returns 0 or 2, so combining with OR keeps a 2 from any panel while the later ones
    // still run. Status 1 is left for bad arguments and an unreadable Produc file.
    int status = 0;
    // Nine breaks is the most the generator plants for T = 40, as (40 - 1) / 4 = 9; they fall at
    // periods 4, 8 and so on up to 36.
    if (panel == "all" || panel == "dense1000")
        status |= benchmark(syntheticPanel("dense1000", 1000, 40, 4, 9, 9), tol, maxSweeps, markdown);
    // Where the tables' passes over W weigh most against one lambda's solve.
    if (panel == "all" || panel == "dense4000")
        status |= benchmark(syntheticPanel("dense4000", 4000, 40, 4, 9, 9), tol, maxSweeps, markdown);
    // Six breaks over 100 periods fall at 14, 28, 42, 57, 71 and 85.
    if (panel == "all" || panel == "mid")
        status |= benchmark(syntheticPanel("mid", 200, 100, 5, 6, 6), tol, maxSweeps, markdown);
    if (panel == "all" || panel == "produc") {
        BenchPanel p;
        // The file is read after the synthetic panels, so their results are already printed if it
        // cannot be used.
        if (!producPanel(producPath, p)) {
            std::fprintf(stderr, "cannot read the Produc panel from %s\n", producPath.c_str());
            return 1;
        }
        status |= benchmark(p, tol, maxSweeps, markdown);
    }
    return status;
}
