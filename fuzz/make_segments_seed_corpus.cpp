// Writes the seed corpus of the panelbrk_segments fuzz target into the directory given
// (fuzz/corpus_segments in the repository): valid calls with each option, and one input for each
// family of bad call, encoded in the layout segments_fuzzer.cpp decodes. Run it again after
// changing that layout.
#include <cstdio>
#include <string>
#include <vector>

#include "seed_writer.h"

namespace {

using panelbrk::fuzzing::randomValues;
using panelbrk::fuzzing::Seed;
using panelbrk::fuzzing::writeSeed;

enum Option { kDates, kPartitions, kPenalties, kThreads, kMoments };
const int kNotArmed = 1;

// Counts, panel, allocation failure; then y and X in their shapes, W (conditioning byte: 0 the
// identity, 100 made positive semidefinite, 200 as given) and the bytes of h, maxBreaks and the
// three scalars (0: the usual value).
Seed call(int M, int T, int K, unsigned seed, int conditioning, int hByte, int maxBreaks,
          int failAt = 0, int nrhsByte = 0, int nlhsByte = 0) {
    Seed s;
    s.byte(nrhsByte).byte(nlhsByte).byte(M).byte(T - 1).byte(K).byte(failAt == 0 ? 0 : 223 + failAt);
    const std::size_t R = static_cast<std::size_t>(M) * T;
    s.byte(0).values(randomValues(R, seed));
    s.byte(0).values(randomValues(R * K, seed + 1));
    s.byte(0).byte(conditioning);
    if (conditioning >= 64) s.values(randomValues(static_cast<std::size_t>(M) * M, seed + 2));
    s.byte(hByte).byte(maxBreaks);
    return s.byte(0).byte(0).byte(0);
}

Seed& options(Seed& s, const std::vector<Seed>& pairs, int timeByte = kNotArmed) {
    s.byte(static_cast<int>(pairs.size()));
    for (const Seed& p : pairs) s.bytes.insert(s.bytes.end(), p.bytes.begin(), p.bytes.end());
    return s.byte(timeByte);
}

// A name byte, the value-present byte, then the option's bytes.
Seed pair(int name, const std::vector<int>& bytes) {
    Seed p;
    p.byte(name).byte(0);
    for (int b : bytes) p.byte(b);
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;
    {
        Seed s = call(3, 8, 2, 1, 0, 1, 2);
        ok &= writeSeed(dir, "valid_identity", options(s, {}));
    }
    {
        // Dates [4], two partitions, four penalties, two threads, on a positive semidefinite W.
        Seed s = call(4, 8, 2, 5, 100, 1, 1);
        std::vector<int> partitions = {2, 0};
        for (int j = 0; j < 14; ++j) partitions.push_back(j == 3 || j == 9);
        ok &= writeSeed(dir, "valid_every_option",
                        options(s, {pair(kDates, {1, 2}), pair(kPartitions, partitions),
                                    pair(kPenalties, {3, 0, 2, 0, 4, 0, 8, 0, 200}), pair(kThreads, {2})}));
    }
    {
        Seed s = call(3, 6, 1, 9, 100, 0, 3);
        ok &= writeSeed(dir, "moments_handed_back", options(s, {pair(kMoments, {0})}));
        Seed t = call(3, 6, 1, 9, 100, 0, 3);
        Seed tamper = pair(kMoments, {2, 2});   // two entries: index 2, then index 5
        tamper.value(-1.0).byte(5).value(0.0);
        ok &= writeSeed(dir, "moments_tampered", options(t, {tamper}));
    }
    {
        Seed s = call(3, 6, 2, 11, 200, 1, 1);   // random W as given: indefinite
        ok &= writeSeed(dir, "indefinite_W", options(s, {}));
    }
    {
        // T = 1: Partitions 0 x 2^40, whose result would be 8 TB.
        Seed s = call(2, 1, 1, 13, 0, 0, 0);
        ok &= writeSeed(dir, "huge_partitions", options(s, {pair(kPartitions, {1, 250})}));
    }
    {
        // maxBreaks 1e9, a decoded scalar.
        Seed s;
        s.byte(0).byte(0).byte(3).byte(7).byte(2).byte(0);
        s.byte(0).values(randomValues(24, 3));
        s.byte(0).values(randomValues(48, 4));
        s.byte(0).byte(0);
        s.byte(1).byte(0).byte(0).byte(230).value(1e9).byte(0);
        ok &= writeSeed(dir, "huge_max_breaks", options(s, {}));
    }
    {
        Seed s = call(3, 8, 2, 17, 100, 1, 2, 4);
        ok &= writeSeed(dir, "fault_injection", options(s, {pair(kDates, {1, 3})}));
        Seed t = call(4, 8, 3, 19, 100, 0, 3);
        ok &= writeSeed(dir, "interrupted", options(t, {}, 8 * 4));
    }
    {
        Seed s = call(2, 4, 1, 23, 0, 0, 1);
        s.bytes[6] = 176 + 18;   // y of another class
        ok &= writeSeed(dir, "other_class_y", options(s, {}));
        Seed five = call(2, 4, 1, 29, 0, 0, 1, 0, 205);
        ok &= writeSeed(dir, "five_inputs", five.byte(kNotArmed));
        Seed two = call(2, 4, 1, 31, 0, 0, 1, 0, 0, 202);
        ok &= writeSeed(dir, "two_outputs", options(two, {}));
    }
    return ok ? 0 : 1;
}
