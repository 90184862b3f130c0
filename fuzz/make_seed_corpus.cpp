// Writes the seed corpus of the fuzz target into the directory given (fuzz/corpus in the
// repository): a few valid calls and one input for each family of bad call, encoded in the
// layout panelbrk_fuzzer.cpp decodes. Run it again after changing that layout.
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <cstdlib>

#include "seed_writer.h"

namespace {

using panelbrk::fuzzing::randomValues;
using panelbrk::fuzzing::Seed;
using panelbrk::fuzzing::writeSeed;

// The header: nrhs 8 and nlhs 1 unless given; M, T, K as the decoder reads them.
Seed header(int M, int T, int K, bool hugeMode = false, int failAt = 0, int nrhs = 8,
            int nlhs = 1) {
    Seed s;
    s.byte(nrhs == 8 ? 0 : 200 + nrhs).byte(nlhs == 1 ? 0 : 200 + nlhs).byte(hugeMode ? 255 : 0);
    s.byte(M).byte(T - 1).byte(K);
    return s.byte(failAt == 0 ? 0 : 223 + failAt);
}

std::vector<double> identity(int M) {
    std::vector<double> out(static_cast<std::size_t>(M) * M, 0.0);
    for (int i = 0; i < M; ++i) out[i + static_cast<std::size_t>(M) * i] = 1.0;
    return out;
}

// A complete valid call of the small mode. Each input is a shape byte (0: the expected shape,
// 176 + n: variant n) and the values.
Seed validCall(int M, int T, int K, unsigned seed, double lambda, double tol, double maxSweeps,
               int failAt = 0) {
    Seed s = header(M, T, K, false, failAt);
    const std::size_t R = static_cast<std::size_t>(M) * T;
    s.byte(0).values(randomValues(R, seed));
    s.byte(0).values(randomValues(R * K, seed + 1));
    s.byte(0).values(identity(M));
    s.byte(0).value(lambda);
    s.byte(0).values(std::vector<double>(static_cast<std::size_t>(T) * K, 0.0));
    s.byte(0).values(std::vector<double>(static_cast<std::size_t>(T - 1), 1.0));
    s.byte(0).value(tol);
    s.byte(0).value(maxSweeps);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;

    ok &= writeSeed(dir, "valid_call", validCall(3, 4, 2, 1, 0.05, 1e-8, 16));
    ok &= writeSeed(dir, "valid_one_period", validCall(2, 1, 1, 2, 0.1, 1e-10, 8));
    ok &= writeSeed(dir, "valid_empty_panel", validCall(0, 3, 2, 3, 0.1, 1e-8, 4));
    ok &= writeSeed(dir, "fault_injection", validCall(3, 4, 2, 4, 0.05, 1e-8, 16, 6));
    {
        // A sparse banded W (variant 12): each entry a byte (below 128: not stored) and its
        // value, then the room beyond the stored entries; the result must be full(W)'s bits.
        const int M = 4, T = 5, K = 2;
        Seed s = header(M, T, K);
        const std::size_t R = static_cast<std::size_t>(M) * T;
        s.byte(0).values(randomValues(R, 21));
        s.byte(0).values(randomValues(R * K, 22));
        s.byte(176 + 12);
        for (int c = 0; c < M; ++c)
            for (int r = 0; r < M; ++r) {
                if (std::abs(r - c) > 1) {
                    s.byte(0);
                } else {
                    s.byte(200).value(r == c ? 2.0 : 0.5);
                }
            }
        s.byte(2);
        s.byte(0).value(0.05);
        s.byte(0).values(std::vector<double>(static_cast<std::size_t>(T) * K, 0.0));
        s.byte(0).values(std::vector<double>(static_cast<std::size_t>(T - 1), 1.0));
        s.byte(0).value(1e-8);
        s.byte(0).value(16);
        ok &= writeSeed(dir, "sparse_W", s);
    }
    {
        // No sweep limit under a Ctrl-C at the 10th poll, with tol 0 and with a negative tol
        // (exactly maxSweeps sweeps): warnings on, then the time-budget byte.
        Seed s = validCall(3, 4, 2, 1, 0.05, 0, 16);
        s.byte(0).byte(8 * 9);
        ok &= writeSeed(dir, "unbounded_interrupted", s);
        Seed t = validCall(3, 4, 2, 1, 0.05, -1, 16);
        t.byte(0).byte(8 * 9);
        ok &= writeSeed(dir, "negative_tol_unbounded_interrupted", t);
    }

    // Valid shapes holding NaN, Inf, -0 and subnormals.
    {
        Seed s = header(2, 3, 2);
        s.byte(0).special(2).value(1).special(1).value(2).special(7).value(-1);
        s.byte(0).special(4).values(randomValues(11, 5));
        s.byte(0).values({1, 0.5, 0.5, 1});
        s.byte(0).special(1);
        s.byte(0).values({0, 0, 0, 0, 0, 0});
        s.byte(0).special(0).special(9);
        s.byte(0).value(0);
        s.byte(0).value(3);
        ok &= writeSeed(dir, "hostile_values", s);
    }
    // Each input of another class: complex, sparse, int32, char, cell, struct, sparse logical,
    // single. Sparse arrays read one more byte (their nonzeros), numeric classes one (complex).
    {
        Seed s = header(2, 3, 1);
        s.byte(176 + 11);
        s.byte(176 + 12).byte(1);
        s.byte(176 + 18).byte(0);
        s.byte(176 + 23);
        s.byte(176 + 24);
        s.byte(176 + 25);
        s.byte(176 + 13).byte(1);
        s.byte(176 + 26).byte(1);
        ok &= writeSeed(dir, "other_classes", s);
    }
    // Dimensions beyond int: y 0 x 2^63, X with 2^32 columns, w with 2^40 rows.
    {
        Seed s = header(2, 3, 1);
        s.byte(176 + 16).byte(6);
        s.byte(176 + 15).byte(1).byte(2);
        s.byte(0).values(identity(2));
        s.byte(0).value(0.1);
        s.byte(0).values(randomValues(3, 9));
        s.byte(176 + 15).byte(0).byte(4);
        s.byte(0).value(1e-8);
        s.byte(0).value(5);
        ok &= writeSeed(dir, "huge_dimensions", s);
    }
    // A panel whose K*K does not fit an int, all eight inputs consistent.
    {
        Seed s = header(0, 1, 0, true);
        // One class byte per input; X and Theta0 are declared only and w is empty.
        s.byte(0).value(1);
        s.byte(0);
        s.byte(0).value(1);
        s.byte(0).value(0.1);
        s.byte(0);
        s.byte(0);
        s.byte(0).value(1e-8);
        s.byte(0).value(5);
        ok &= writeSeed(dir, "huge_panel", s);
    }
    // Calls that warn: W not symmetric and the sweep limit reached, with the warnings shown, and
    // with them turned into errors (the warning-mode byte comes last).
    for (const auto& [name, mode] : {std::pair{"warnings_shown", 0}, {"warnings_as_errors", 255}}) {
        Seed s = header(3, 4, 2);
        s.byte(0).values(randomValues(12, 11));
        s.byte(0).values(randomValues(24, 12));
        s.byte(0).values({1, 0.5, 0, 0.1, 1, 0.25, 0, 0.75, 1});
        s.byte(0).value(0.01);
        s.byte(0).values(std::vector<double>(8, 0.0));
        s.byte(0).values({1, 1, 1});
        s.byte(0).value(1e-14);
        s.byte(0).value(2);
        s.byte(mode);
        ok &= writeSeed(dir, name, s);
    }
    // Seven inputs; then two outputs requested.
    {
        Seed s = header(1, 2, 1, false, 0, 7);
        ok &= writeSeed(dir, "seven_inputs", s);
        Seed t = header(1, 2, 1, false, 0, 8, 2);
        ok &= writeSeed(dir, "two_outputs", t);
    }
    return ok ? 0 : 1;
}
