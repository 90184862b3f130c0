// Writes the seed corpus of the panelbrk_breaktest fuzz target into the directory given
// (fuzz/corpus_breaktest in the repository): a valid call of every task and model, and one input
// for each family of bad call, encoded in the layout breaktest_fuzzer.cpp decodes. Run it again
// after changing that layout.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "seed_writer.h"

namespace {

using panelbrk::fuzzing::randomValues;
using panelbrk::fuzzing::Seed;
using panelbrk::fuzzing::writeSeed;

enum Field { kTask, kBreaks, kDates, kMinRegimeLength, kClusters, kSigns, kStatistic, kReplications,
             kSeed, kLevel, kThreads, kObserved, kPeriodWeights, kUnitEffects, kConstant };
const int kNotArmed = 1;

// Counts, panel, allocation failure; y and X in their shapes, W (conditioning byte: 0 the
// identity, 100 made positive semidefinite, 200 as given), T as the panel's.
Seed call(int M, int T, int K, unsigned seed, int conditioning, int failAt = 0, int nrhsByte = 0) {
    Seed s;
    s.byte(nrhsByte).byte(0).byte(M).byte(T - 1).byte(K).byte(failAt == 0 ? 0 : 223 + failAt);
    const std::size_t R = static_cast<std::size_t>(M) * T;
    s.byte(0).values(randomValues(R, seed));
    s.byte(0).values(randomValues(R * K, seed + 1));
    s.byte(0).byte(conditioning);
    if (conditioning >= 64) s.values(randomValues(static_cast<std::size_t>(M) * M, seed + 2));
    return s.byte(0);
}

// The settings struct: each field a name byte and its value's bytes; then the time byte.
Seed& settings(Seed& s, const std::vector<std::pair<int, std::vector<int>>>& fields, int timeByte = kNotArmed) {
    s.byte(0).byte(static_cast<int>(fields.size()));
    for (const auto& f : fields) s.byte(f.first);
    // Field values follow the names, in the order the names were read.
    for (const auto& f : fields)
        for (int b : f.second) s.byte(b);
    return s.byte(timeByte);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;
    const auto write = [&](const char* name, Seed s) { ok &= writeSeed(dir, name, s); };
    {
        Seed s = call(4, 8, 2, 1, 100);
        write("sup_bootstrap", settings(s, {{kTask, {0}}, {kBreaks, {1}}, {kReplications, {5}}, {kSeed, {7}}}));
    }
    {
        Seed s = call(4, 8, 2, 3, 0);
        write("udmax_f_observations",
              settings(s, {{kTask, {1}}, {kBreaks, {2}}, {kStatistic, {1}}, {kClusters, {1}}}));
    }
    {
        Seed s = call(4, 8, 1, 5, 100);
        write("sequential_periods",
              settings(s, {{kTask, {2}}, {kBreaks, {1}}, {kReplications, {3}}, {kSigns, {1}}}));
    }
    {
        Seed s = call(3, 8, 2, 7, 0);
        write("known_dates", settings(s, {{kTask, {3}}, {kDates, {2, 2, 2}}, {kReplications, {2}}}));
        Seed t = call(3, 8, 2, 9, 100);
        write("intervals", settings(t, {{kTask, {4}}, {kDates, {1, 2}}, {kLevel, {4}}}));
    }
    {
        Seed s = call(4, 6, 1, 11, 0);
        write("time_effects", settings(s, {{kPeriodWeights, {0}}, {kUnitEffects, {1}}, {kReplications, {3}},
                                           {kSigns, {2}}}));
        Seed t = call(4, 8, 2, 13, 0);
        write("partial_change", settings(t, {{kConstant, {0, 1, 0}}, {kReplications, {2}}}));
    }
    {
        // breaks 1e9 and replications 2^31-1, decoded values.
        Seed s = call(3, 8, 2, 15, 0);
        s.byte(0).byte(1).byte(kBreaks).byte(232 - 1);
        s.value(1e9).byte(kNotArmed);
        write("huge_breaks", s);
        Seed t = call(3, 8, 2, 17, 0);
        t.byte(0).byte(1).byte(kReplications).byte(231).value(2147483647.0).byte(kNotArmed);
        write("huge_replications", t);
    }
    {
        Seed s = call(3, 6, 2, 19, 200);
        write("indefinite_W", settings(s, {}));
        Seed t = call(3, 6, 1, 21, 0);
        Seed weights = t;
        weights.byte(0).byte(1).byte(kPeriodWeights).byte(130).values(randomValues(18, 22)).byte(kNotArmed);
        write("period_weights_not_summing", weights);
    }
    {
        Seed s = call(3, 8, 2, 23, 100, 5);
        write("fault_injection", settings(s, {{kReplications, {4}}}));
        Seed t = call(4, 8, 2, 25, 0);
        write("interrupted", settings(t, {{kReplications, {8}}, {kThreads, {1}}}, 8 * 3));
    }
    {
        Seed s = call(2, 4, 1, 27, 0);
        s.byte(250).byte(kNotArmed);
        write("settings_not_struct", s);
        Seed t = call(2, 4, 1, 29, 0, 0, 206);
        write("six_inputs", settings(t, {}));
    }
    return ok ? 0 : 1;
}
