// Whole-call benchmark: times estimateBreakPath against the reference on the same
// synthetic panel in the same run, checks the two results agree bit for bit, and reports the
// split between tables and sweeps, the sweep count, the breaks found and the peak memory of each.
//
//   panelbrk_wholecall [--panel tables|sweeps|both] [--M n --T n --K n --W dense|banded
//                      --lambda x --tol x --max-sweeps x --noise x --jump x --seed n]
//                      [--repeats n] [--reference-repeats n] [--no-reference] [--markdown-row]
//   panelbrk_wholecall --gflops [panel options] [--threads n]   (tables alone, at 1, auto and n threads)
//   panelbrk_wholecall --scaling
//
// Exit status 2 when the fast and the reference results differ.
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "estimator/estimate_break_path.h"
#include "estimator/moment_tables.h"
#include "panel_generator.h"
#include "tests/reference/reference_estimator.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/same_bits.h"

namespace {

using panelbrk::bench::Panel;
using panelbrk::bench::PanelRecipe;
using panelbrk::bench::WeightKind;
using Clock = std::chrono::steady_clock;

// The steady clock cannot be set back during a run, so the difference is never negative. The
// result is in seconds as a double.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Peak resident set size of the process. Linux lets the high-water mark be reset
// (/proc/self/clear_refs), which gives the peak during one form; elsewhere the lifetime peak.
struct RssProbe {
    bool resettable = false;

    void reset() {
        malloc_trim(0);  // hand back what the previous form freed, so it does not count here
        std::ofstream clear("/proc/self/clear_refs");
        // The stream buffers this write, so a refusal by the kernel may show only when the buffer
        // is flushed on close. That is why the stream state is tested here and once more after
        // close(), and resettable stays true only if both pass.
        resettable = static_cast<bool>(clear << "5");
        clear.close();
        resettable = resettable && !clear.fail();
    }

    // Scans for the first line that starts with field, so the name must be given with its colon.
    // atoll skips the blanks before the number and stops at the unit after it. Returns -1 when the
    // file cannot be read or holds no such line.
    static long long currentKiB(const char* field) {
        std::ifstream status("/proc/self/status");
        std::string line;
        const std::size_t n = std::strlen(field);
        while (std::getline(status, line))
            if (line.compare(0, n, field) == 0) return std::atoll(line.c_str() + n);
        return -1;
    }

    long long peakKiB() const {
        const long long hwm = currentKiB("VmHWM:");
        // A negative value means the status file gave no high-water mark. getrusage then supplies
        // the lifetime peak, which Linux also counts in KiB.
        if (hwm >= 0) return hwm;
        struct rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }
};

// Working memory of one form: every operator new of this program is counted, so the bytes each
// form allocates (both keep all their working storage in std::vector) are followed exactly,
// including those of the table threads. Thread stacks are mapped by the system, not counted.
struct HeapWindow {
    long long start = 0;
    void open() {
        // Whatever is live now, such as the generated panel and earlier results, becomes the
        // baseline that peakBytes() subtracts. Call open() again before each form, or its figure
        // is measured from the wrong start.
        start = static_cast<long long>(panelbrk::allocations::liveBytes());
        panelbrk::allocations::resetPeakBytes();
    }
    long long peakBytes() const {
        return static_cast<long long>(panelbrk::allocations::peakBytes()) - start;
    }
};

// Takes its argument by value because it sorts it, so the caller's series keeps its order. An even
// count gives the mean of the two middle values: {4, 1, 3, 2} sorts to 1 2 3 4 and gives 0.5 * (2
// + 3) = 2.5. An empty series gives 0.
double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// theta is T x K stored column by column, so the entry for period j and column k is at j + T * k.
// Row 0 is left out because it holds the starting level of the path and not a change. The test
// against 0.0 is exact, so a tiny non-zero value also counts.
std::vector<int> nonZeroRows(const std::vector<double>& theta, int T, int K) {
    std::vector<int> rows;
    for (int j = 1; j < T; ++j)
        for (int k = 0; k < K; ++k)
            if (theta[j + static_cast<std::size_t>(T) * k] != 0.0) {
                rows.push_back(j);
                // One non-zero column is enough. Leaving the loop here keeps each row in the list
                // once, and the list in ascending order.
                break;
            }
    return rows;
}

// Planted breaks with an estimated break within two periods.
int breaksRecovered(const Panel& p, const std::vector<int>& found) {
    // Each planted break counts at most once, but one estimated break may serve two planted ones.
    // With breaks planted at 10 and 13 and a single one found at 12, the distances are 2 and 1, so
    // the result is 2.
    int hits = 0;
    for (int b : p.breakPeriods)
        for (int f : found)
            if (std::abs(f - b) <= 2) {
                ++hits;
                break;
            }
    return hits;
}

// Root mean square error of the estimated coefficient path against the true one.
double pathError(const Panel& p, const std::vector<double>& theta) {
    const int T = p.recipe.T, K = p.recipe.K;
    double sum = 0.0;
    for (int k = 0; k < K; ++k) {
        // theta holds period-to-period changes while p.beta holds levels, so each column is summed
        // up as it is walked. A column 1, 0, 0.5 stands for the path 1, 1, 1.5. The sum must start
        // again at zero for each column.
        double beta = 0.0;
        for (int t = 0; t < T; ++t) {
            const std::size_t e = t + static_cast<std::size_t>(T) * k;
            beta += theta[e];
            sum += (beta - p.beta[e]) * (beta - p.beta[e]);
        }
    }
    return std::sqrt(sum / (static_cast<double>(T) * K));
}

// Shows at most limit entries and marks the cut with dots: 30 rows print as the first 24 followed
// by " ...". An empty list prints as "none".
std::string rowList(const std::vector<int>& rows, std::size_t limit = 24) {
    std::string s;
    for (std::size_t i = 0; i < rows.size() && i < limit; ++i) s += (i ? " " : "") + std::to_string(rows[i]);
    if (rows.size() > limit) s += " ...";
    return s.empty() ? "none" : s;
}

// fmt must hold exactly one conversion, and it must take a double. Text longer than 63 characters
// is cut to fit the buffer.
std::string format(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// The unit is chosen before rounding, so 0.25 prints as "250.00 ms" while 0.999999 prints as
// "1000.00 ms" and not as "1.00 s".
std::string formatSeconds(double s) {
    if (s >= 1.0) return format("%.2f s", s);
    if (s >= 1e-3) return format("%.2f ms", s * 1e3);
    return format("%.1f us", s * 1e6);
}

// Uses binary units: 1536 bytes print as "1.5 KiB", and anything below 1024 prints as a plain byte
// count.
std::string formatBytes(long long b) {
    if (b >= (1LL << 20)) return format("%.2f MiB", b / 1048576.0);
    if (b >= (1LL << 10)) return format("%.1f KiB", b / 1024.0);
    return std::to_string(b) + " B";
}

// Smallest wanted speed-up over the reference, matched on the exact panel name. Zero means no
// target, which is what a name ending in "+custom" gets, and callers then print neither a target
// nor a verdict.
double targetFor(const std::string& name) {
    if (name == "tables") return 20.0;
    if (name == "sweeps") return 50.0;
    if (name == "both") return 10.0;
    return 0.0;
}

// The returned pointer may point into name itself, so the caller's string must outlive its use. A
// temporary is fine only within the same full expression.
const char* dominates(const std::string& name) {
    if (name == "tables" || name == "sweeps" || name == "both") return name.c_str();
    return "-";
}

struct Options {
    PanelRecipe recipe;
    // Set only when --panel was given. The fallback to the standard panel at the end of parse()
    // leaves it false, and gflops() relies on that difference.
    bool haveStandard = false;
    int repeats = 0;  // 0: as many as fit in about two seconds (3 to 50)
    int referenceRepeats = 1;
    bool reference = true;
    bool markdownRow = false;
    bool gflops = false;
    bool scaling = false;
    // An extra thread count for the table rows of gflops(), added to 1 and auto. Zero adds none,
    // and the other modes do not read it.
    int threads = 0;
};

// Ends the process with status 1 in every case, --help included, so callers need no path for its
// return.
[[noreturn]] void usage(const char* message) {
    std::fprintf(stderr, "panelbrk_wholecall: %s\n", message);
    std::fprintf(stderr,
                 "usage: panelbrk_wholecall [--panel tables|sweeps|both] [--M n] [--T n] [--K n]\n"
                 "         [--W dense|banded] [--lambda x] [--tol x] [--max-sweeps x] [--noise x]\n"
                 "         [--jump x] [--breaks n] [--seed n] [--repeats n] [--reference-repeats n]\n"
                 "         [--no-reference] [--markdown-row]\n"
                 "       panelbrk_wholecall --gflops [panel options] [--threads n]   (tables alone; n added to 1 and auto)\n"
                 "       panelbrk_wholecall --scaling\n");
    std::exit(1);
}

Options parse(int argc, char** argv) {
    Options o;
    o.recipe.name = "custom";
    bool custom = false;
    // Takes i by reference and steps it onto the value, so the loop's own increment then moves on
    // to the next option. An option at the very end of the line has no value and ends in usage().
    auto value = [&](int& i) -> const char* {
        if (i + 1 >= argc) usage((std::string("missing value after ") + argv[i]).c_str());
        return argv[++i];
    };
    // A named panel first, so that explicit sizes given with it override its values.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--panel") == 0) {
            const char* name = value(i);
            if (!panelbrk::bench::standardPanel(name, o.recipe)) usage("unknown panel name");
            o.haveStandard = true;
        }
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--panel") {
            // The first pass has already checked and applied the name, so only its place in the
            // list is skipped here.
            ++i;
        } else if (a == "--M") {
            o.recipe.M = std::atoi(value(i)), custom = true;
        } else if (a == "--T") {
            o.recipe.T = std::atoi(value(i)), custom = true;
        } else if (a == "--K") {
            o.recipe.K = std::atoi(value(i)), custom = true;
        } else if (a == "--W") {
            const std::string v = value(i);
            if (v == "dense") o.recipe.weights = WeightKind::dense;
            else if (v == "banded") o.recipe.weights = WeightKind::banded;
            else usage("--W takes dense or banded");
            custom = true;
        } else if (a == "--lambda") {
            o.recipe.lambda = std::atof(value(i)), custom = true;
        } else if (a == "--tol") {
            o.recipe.tol = std::atof(value(i)), custom = true;
        } else if (a == "--max-sweeps") {
            o.recipe.maxSweeps = std::atof(value(i)), custom = true;
        } else if (a == "--noise") {
            o.recipe.noise = std::atof(value(i)), custom = true;
        } else if (a == "--jump") {
            o.recipe.jump = std::atof(value(i)), custom = true;
        } else if (a == "--breaks") {
            o.recipe.breaks = std::atoi(value(i)), custom = true;
        } else if (a == "--seed") {
            o.recipe.seed = std::strtoull(value(i), nullptr, 10), custom = true;
        } else if (a == "--repeats") {
            // Options like this one leave custom alone because they change how the run is measured
            // and not the panel, so a standard panel keeps its name and its target.
            o.repeats = std::atoi(value(i));
        } else if (a == "--reference-repeats") {
            // At least one call is needed, since the reference time, heap and sweep count are all
            // taken from this loop.
            o.referenceRepeats = std::max(1, std::atoi(value(i)));
        } else if (a == "--no-reference") {
            o.reference = false;
        } else if (a == "--markdown-row") {
            o.markdownRow = true;
        } else if (a == "--gflops") {
            o.gflops = true;
        } else if (a == "--scaling") {
            o.scaling = true;
        } else if (a == "--threads") {
            o.threads = std::atoi(value(i));
        } else if (a == "--help" || a == "-h") {
            usage("help");
        } else {
            usage(("unknown argument " + a).c_str());
        }
    }
    // A changed standard panel is no longer the standard one; its target does not apply.
    if (custom && o.haveStandard) o.recipe.name += "+custom";
    if (!custom && !o.haveStandard) panelbrk::bench::standardPanel("both", o.recipe);
    return o;
}

void describe(const Panel& p) {
    const PanelRecipe& s = p.recipe;
    std::printf("panel %s: M=%d T=%d K=%d W=%s lambda=%g tol=%g maxSweeps=%g noise=%g jump=%g seed=%llu\n",
                s.name.c_str(), s.M, s.T, s.K, panelbrk::bench::weightName(s.weights), s.lambda,
                s.tol, s.maxSweeps, s.noise, s.jump, static_cast<unsigned long long>(s.seed));
    std::vector<int> planted(p.breakPeriods.begin(), p.breakPeriods.end());
    std::printf("  planted breaks at periods: %s\n", rowList(planted).c_str());
}

struct FastRun {
    std::vector<double> theta;
    panelbrk::BreakPathReport report;
    double seconds = 0.0;
};

FastRun runFast(const Panel& p) {
    const PanelRecipe& s = p.recipe;
    FastRun r;
    // The result buffer is allocated and zeroed before the clock starts, so r.seconds covers the
    // estimator call alone.
    r.theta.assign(static_cast<std::size_t>(s.T) * s.K, 0.0);
    const auto start = Clock::now();
    panelbrk::estimateBreakPath(p.y.data(), p.X.data(), p.W.data(), s.M, s.T, s.K, &s.lambda,
                                p.theta0.data(), p.w.data(), &s.tol, &s.maxSweeps,
                                r.theta.data(), r.report);
    r.seconds = secondsSince(start);
    return r;
}

int wholeCall(const Options& o) {
    const Panel p = panelbrk::bench::generatePanel(o.recipe);
    const PanelRecipe& s = p.recipe;
    describe(p);
    std::fflush(stdout);
    RssProbe rss;

    // Fast form: the first call measures memory; the repeats give the times.
    rss.reset();
    HeapWindow heap;
    heap.open();
    // This run is kept to the end: its theta and sweep count are what the repeats and the
    // reference are compared with, and its time also enters the medians.
    FastRun first = runFast(p);
    const long long fastHeap = heap.peakBytes();
    const long long fastRss = rss.peakKiB();
    // Saved now because the reset before the reference overwrites rss.resettable.
    const bool rssResettable = rss.resettable;

    // Three parallel series with one entry per call. Each gets its own median later, so the
    // printed tables and sweeps need not add up to the printed total.
    std::vector<double> total{first.seconds}, tables{first.report.tableSeconds},
        sweeps{first.report.sweepSeconds};
    bool repeatsAgree = true;
    double spent = first.seconds;
    const int wanted = o.repeats > 0 ? o.repeats : 50;
    // With --repeats the count is exact, the first call included. Otherwise there are at least 3
    // calls, then more until 2 seconds are spent or 50 are made. Calls of 0.3 s stop after 7 (2.1
    // s), and calls of 5 s stop after 3.
    for (int i = 1; i < wanted && (o.repeats > 0 || i < 3 || spent < 2.0); ++i) {
        FastRun again = runFast(p);
        // Compared by bits and not by ==, which would treat 0.0 and -0.0 as equal. One differing
        // repeat clears the flag for good, but its times are still recorded.
        repeatsAgree = repeatsAgree && panelbrk::testing::haveSameBits(again.theta, first.theta) &&
                       again.report.sweeps == first.report.sweeps;
        total.push_back(again.seconds);
        tables.push_back(again.report.tableSeconds);
        sweeps.push_back(again.report.sweepSeconds);
        spent += again.seconds;
    }
    const double fastTime = median(total);
    const std::vector<int> rows = nonZeroRows(first.theta, s.T, s.K);
    std::printf("  fast : %s per call (median of %zu, min %s): tables %s, sweeps %s\n",
                formatSeconds(fastTime).c_str(), total.size(),
                formatSeconds(*std::min_element(total.begin(), total.end())).c_str(),
                formatSeconds(median(tables)).c_str(), formatSeconds(median(sweeps)).c_str());
    std::printf("         %lld sweeps (%s, last change %.3g), %s per sweep%s\n",
                first.report.sweeps, first.report.converged ? "converged" : "NOT converged",
                first.report.lastChange,
                formatSeconds(first.report.sweeps ? median(sweeps) / first.report.sweeps : 0.0).c_str(),
                repeatsAgree ? "" : "; REPEATED CALLS DIFFER");
    std::printf("         non-zero rows j>=1: %zu (%s); planted breaks recovered within 2 periods: %d/%zu; "
                "path RMSE %.4f\n",
                rows.size(), rowList(rows).c_str(), breaksRecovered(p, rows), p.breakPeriods.size(),
                pathError(p, first.theta));
    std::printf("         peak working heap %s; peak RSS during the call %s\n",
                formatBytes(fastHeap).c_str(), formatBytes(fastRss * 1024).c_str());
    // Makes the fast figures visible before the reference calls start, which may take much longer.
    std::fflush(stdout);

    double referenceTime = 0.0, referenceTables = 0.0;
    long long referenceHeap = 0, referenceRss = 0, referenceSweeps = 0;
    bool same = false;
    std::size_t firstDiff = 0;
    if (o.reference) {
        std::vector<double> theta(static_cast<std::size_t>(s.T) * s.K, 0.0);
        rss.reset();
        // Moves the baseline, so the results kept from the fast calls are not charged to the
        // reference.
        heap.open();
        std::vector<double> times;
        for (int i = 0; i < o.referenceRepeats; ++i) {
            // Clears the result of the previous call, so every repeat starts from the same
            // contents as the first.
            std::fill(theta.begin(), theta.end(), 0.0);
            const auto start = Clock::now();
            referenceSweeps = panelbrk::reference::estimateBreakPath(
                p.y.data(), p.X.data(), p.W.data(), s.M, s.T, s.K, &s.lambda, p.theta0.data(),
                p.w.data(), &s.tol, &s.maxSweeps, theta.data());
            times.push_back(secondsSince(start));
            // Memory is read after the first call only, as for the fast form, so further repeats
            // cannot raise the figure.
            if (i == 0) {
                referenceHeap = heap.peakBytes();
                referenceRss = rss.peakKiB();
            }
        }
        referenceTime = median(times);
        // The reference reports no split; its tables alone, built once more, give it.
        {
            panelbrk::reference::PeriodTables tb;
            const auto start = Clock::now();
            panelbrk::reference::buildMomentTables(p.y.data(), p.X.data(), p.W.data(), s.M, s.T, s.K, tb);
            referenceTables = secondsSince(start);
        }
        // The result is an index into column-major storage, turned back into a position further
        // down: with T = 100, index 205 is row 205 % 100 = 5 and column 205 / 100 = 2.
        firstDiff = panelbrk::testing::firstBitDifference(theta, first.theta);
        same = firstDiff == panelbrk::testing::kNoDifference && referenceSweeps == first.report.sweeps;
        // The reference's sweep time is a difference of two separate timings, hence the "~". Noise
        // can make the tables timed alone slower than the whole call, so the difference is held at
        // zero or above.
        std::printf("  reference: %s per call (%zu call%s): tables %s (timed separately), sweeps ~%s; "
                    "%lld sweeps\n",
                    formatSeconds(referenceTime).c_str(), times.size(), times.size() > 1 ? "s" : "",
                    formatSeconds(referenceTables).c_str(),
                    formatSeconds(std::max(0.0, referenceTime - referenceTables)).c_str(), referenceSweeps);
        std::printf("         peak working heap %s; peak RSS during the call %s\n",
                    formatBytes(referenceHeap).c_str(), formatBytes(referenceRss * 1024).c_str());
        const double target = targetFor(s.name);
        std::printf("  speed-up: %.1fx", referenceTime / fastTime);
        if (target > 0) std::printf(" (target >= %.0fx: %s)", target, referenceTime / fastTime >= target ? "met" : "MISSED");
        std::printf("; tables %.1fx, sweeps %.1fx\n", referenceTables / median(tables),
                    std::max(0.0, referenceTime - referenceTables) / median(sweeps));
        // The order of these branches matters. When the sweep counts differ, firstDiff may be
        // kNoDifference and must not be used as an index. The last branch is reached only with
        // equal counts and unequal bits, so there firstDiff names a real element.
        if (same) {
            std::printf("  bits identical: yes (%d x %d, same sweep count)\n", s.T, s.K);
        } else if (referenceSweeps != first.report.sweeps) {
            std::printf("  bits identical: NO (sweep counts %lld fast vs %lld reference)\n",
                        first.report.sweeps, referenceSweeps);
        } else {
            std::printf("  bits identical: NO (first difference at row %zu col %zu: %.17g vs %.17g)\n",
                        firstDiff % s.T, firstDiff / s.T, first.theta[firstDiff], theta[firstDiff]);
        }
        std::printf("  peak working heap fast/reference: %.3f%s\n",
                    referenceHeap > 0 ? static_cast<double>(fastHeap) / referenceHeap : 0.0,
                    fastHeap <= referenceHeap ? " (at most the reference's)" : " (ABOVE the reference's)");
        if (!rssResettable)
            std::printf("  (peak RSS could not be reset between forms; figures are process lifetime peaks)\n");
    }

    if (o.markdownRow) {
        char line[1024];
        const double target = targetFor(s.name);
        // The c_str() pointers come from temporaries that live until this call returns, so the
        // text has to be copied into line here. Reference columns show "-" when that form was not
        // run.
        std::snprintf(line, sizeof line,
                      "| %s: M=%d, T=%d, K=%d, %s W, lambda=%g | %s | %s | %s | %s | %s | %s | %lld | %zu | %s / %s | %s / %s |",
                      s.name.c_str(), s.M, s.T, s.K, panelbrk::bench::weightName(s.weights), s.lambda,
                      dominates(s.name), formatSeconds(fastTime).c_str(),
                      o.reference ? formatSeconds(referenceTime).c_str() : "-",
                      o.reference ? format("%.1fx", referenceTime / fastTime).c_str() : "-",
                      target > 0 ? format(">= %.0fx", target).c_str() : "-",
                      o.reference ? (same ? "yes" : "NO") : "-", first.report.sweeps, rows.size(),
                      formatBytes(fastHeap).c_str(), o.reference ? formatBytes(referenceHeap).c_str() : "-",
                      formatBytes(fastRss * 1024).c_str(),
                      o.reference ? formatBytes(referenceRss * 1024).c_str() : "-");
        std::printf("MARKDOWN %s\n", line);
        std::printf("SPLIT | %s | %s | %s | %s | %s | %s |\n", s.name.c_str(),
                    formatSeconds(median(tables)).c_str(), formatSeconds(median(sweeps)).c_str(),
                    o.reference ? formatSeconds(referenceTables).c_str() : "-",
                    o.reference ? formatSeconds(std::max(0.0, referenceTime - referenceTables)).c_str() : "-",
                    first.report.sweeps ? formatSeconds(median(sweeps) / first.report.sweeps).c_str() : "-");
    }
    // Disagreement among the fast calls is reported first with status 3, so it hides a mismatch
    // with the reference, which gives 2. Without a reference run, 2 cannot occur.
    if (!repeatsAgree) return 3;
    return o.reference && !same ? 2 : 0;
}

// Best time of f over repeats filling at least minSeconds (and at least three calls).
double bestTime(const std::function<void()>& f, double minSeconds) {
    double best = 1e300, spent = 0.0;
    for (int i = 0; i < 3 || spent < minSeconds; ++i) {
        const auto start = Clock::now();
        f();
        const double s = secondsSince(start);
        best = std::min(best, s);
        spent += s;
        // Limits very short functions, which would otherwise run until minSeconds is filled. As i
        // starts at 0 the limit is 1001 calls: at 1 us each, that ends after about 1 ms instead of
        // some 500000 calls for half a second.
        if (i >= 1000) break;
    }
    return best;
}

// Flops the tables cannot avoid, per period: X_t' W (M x M by M x K: 2 M^2 K), its product with
// X_t for the full K x K Gram (2 M K^2; W need not be symmetric, so no half is skipped) and with
// y_t for the cross moment (2 M K). Multiplies and adds counted separately; the divisions by M*T
// and the tail sums are O(T K^2) and left out. A banded W is counted as dense, since the tables
// do not look for structure in W.
double tableFlops(int M, int T, int K) {
    // Converted to double first, because the product can exceed the range of int. For M = 500, T =
    // 100, K = 4 the terms are 200000000, 1600000 and 400000, together 0.202 GFLOP.
    const double m = M, t = T, k = K;
    return 2.0 * m * m * k * t + 2.0 * m * k * k * t + 2.0 * m * k * t;
}

int gflops(const Options& o) {
    std::vector<PanelRecipe> recipes;
    // A panel named or described on the command line is measured alone. Only when neither was
    // given are all three standard panels run.
    if (o.haveStandard || o.recipe.name == "custom") {
        recipes.push_back(o.recipe);
    } else {
        for (const char* name : {"tables", "sweeps", "both"}) {
            PanelRecipe s;
            panelbrk::bench::standardPanel(name, s);
            recipes.push_back(s);
        }
    }
    std::printf("| panel | tables form | threads | time | GFLOP/s | vs reference |\n");
    std::printf("| --- | --- | --- | --- | --- | --- |\n");
    for (const PanelRecipe& recipe : recipes) {
        const Panel p = panelbrk::bench::generatePanel(recipe);
        const PanelRecipe& s = p.recipe;
        const double flops = tableFlops(s.M, s.T, s.K);
        const std::string label =
            s.name + ": M=" + std::to_string(s.M) + ", T=" + std::to_string(s.T) +
            ", K=" + std::to_string(s.K) + " (" + format("%.3g", flops / 1e9) + " GFLOP)";
        // The tables object is created inside the timed function, so allocating and freeing its
        // storage counts in every call. The fast rows below do the same, which keeps the ratio
        // fair.
        const double referenceSeconds = bestTime([&] {
            panelbrk::reference::PeriodTables tb;
            panelbrk::reference::buildMomentTables(p.y.data(), p.X.data(), p.W.data(), s.M, s.T, s.K, tb);
        }, 0.5);
        auto row = [&](const char* form, const std::string& threads, double seconds) {
            std::printf("| %s | %s | %s | %s | %.2f | %.1fx |\n", label.c_str(), form, threads.c_str(),
                        formatSeconds(seconds).c_str(), flops / seconds / 1e9, referenceSeconds / seconds);
            std::fflush(stdout);
        };
        row("reference", "1", referenceSeconds);
        struct Variant {
            const char* name;
            panelbrk::KernelPath path;
        };
        std::vector<Variant> variants{{"fast, portable", panelbrk::KernelPath::portable}};
        // The avx2 form is listed only where the processor supports it, so elsewhere the table
        // simply has fewer rows.
        if (panelbrk::avx2Available()) variants.push_back({"fast, avx2", panelbrk::KernelPath::avx2});
        // Here 0 asks for the automatic thread count and is labelled "auto" in the output. Giving
        // --threads 1 repeats the single-thread row.
        std::vector<int> threadCounts{1, 0};
        if (o.threads > 0) threadCounts.push_back(o.threads);
        for (const Variant& v : variants)
            for (int threads : threadCounts) {
                const double seconds = bestTime([&] {
                    panelbrk::MomentTables tb;
                    panelbrk::buildMomentTables(p.y.data(), p.X.data(), p.W.data(), s.M, s.T, s.K, tb,
                                                threads, v.path);
                }, 0.5);
                row(v.name, threads == 0 ? "auto" : std::to_string(threads), seconds);
            }
    }
    return 0;
}

int scaling(const Options&) {
    struct Size {
        int M, T, K;
    };
    const Size base{500, 100, 4};
    std::vector<Size> sizes;
    // The base size is timed once, as M = 500 in this loop. The lists for T and K leave out 100
    // and 4 so that it does not come up again, which makes 3 + 2 + 2 = 7 rows.
    for (int M : {250, 500, 1000}) sizes.push_back({M, base.T, base.K});
    for (int T : {50, 200}) sizes.push_back({base.M, T, base.K});
    for (int K : {2, 6}) sizes.push_back({base.M, base.T, K});
    // Only the base sizes are filled in from variables. The other settings are fixed text, so they
    // must be changed by hand if the "both" panel changes.
    std::printf("Fast form only; dense W, lambda=0.03, tol=1e-8, adaptive weights; base M=%d, T=%d, K=%d, "
                "one size varied at a time. Median of 3 calls.\n\n",
                base.M, base.T, base.K);
    std::printf("| M | T | K | call | tables | tables GFLOP/s | sweeps | sweep count | per sweep | non-zero rows |\n");
    std::printf("| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |\n");
    for (const Size& z : sizes) {
        PanelRecipe recipe;
        // Supplies every setting other than the sizes, so it must come before the sizes are
        // assigned or it could overwrite them.
        panelbrk::bench::standardPanel("both", recipe);
        recipe.name = "scaling";
        recipe.M = z.M, recipe.T = z.T, recipe.K = z.K;
        const Panel p = panelbrk::bench::generatePanel(recipe);
        std::vector<double> total, tables, sweeps;
        FastRun r;
        for (int i = 0; i < 3; ++i) {
            // Each call replaces r, so the sweep count and the non-zero rows printed below are
            // those of the third call, while the times are medians of all three.
            r = runFast(p);
            total.push_back(r.seconds);
            tables.push_back(r.report.tableSeconds);
            sweeps.push_back(r.report.sweepSeconds);
        }
        const double sw = median(sweeps);
        std::printf("| %d | %d | %d | %s | %s | %.2f | %s | %lld | %s | %zu |\n", z.M, z.T, z.K,
                    formatSeconds(median(total)).c_str(), formatSeconds(median(tables)).c_str(),
                    tableFlops(z.M, z.T, z.K) / median(tables) / 1e9, formatSeconds(sw).c_str(),
                    r.report.sweeps, formatSeconds(r.report.sweeps ? sw / r.report.sweeps : 0.0).c_str(),
                    nonZeroRows(r.theta, z.T, z.K).size());
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options o = parse(argc, argv);
        // --scaling wins over --gflops when both are given, and it ignores the panel options
        // because scaling() builds its own recipes.
        if (o.scaling) return scaling(o);
        if (o.gflops) return gflops(o);
        return wholeCall(o);
    } catch (const std::exception& e) {
        // An exception from any mode ends up here as a message and status 1, the same status that
        // usage() gives, and so stays distinct from the result codes 2 and 3.
        std::fprintf(stderr, "panelbrk_wholecall: %s\n", e.what());
        return 1;
    }
}
