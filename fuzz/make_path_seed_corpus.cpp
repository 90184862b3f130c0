// Writes the seed corpus of the panelbrk_path fuzz target into the directory given
// (fuzz/corpus_path in the repository): valid calls of both methods with each option, and one
// input for each family of bad call, encoded in the layout panelbrk_path_fuzzer.cpp decodes. Run
// it again after changing that layout.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "seed_writer.h"

namespace {

using panelbrk::fuzzing::randomValues;
using panelbrk::fuzzing::Seed;
using panelbrk::fuzzing::writeSeed;

// The header: counts as the decoder reads them (nrhs and nlhs 0: all made, two outputs).
Seed header(int M, int T, int K, int L, bool hugeMode = false, int failAt = 0) {
    Seed s;
    s.byte(0).byte(0).byte(hugeMode ? 255 : 0).byte(M).byte(T - 1).byte(K).byte(L - 1);
    return s.byte(failAt == 0 ? 0 : 223 + failAt);
}

// The five inputs of an M x T x K panel with L lambdas in their expected shapes; W with a
// dominant diagonal (or [] when identity).
Seed validInputs(int M, int T, int K, int L, unsigned seed, bool identity = false,
                 int failAt = 0) {
    Seed s = header(M, T, K, L, false, failAt);
    const std::size_t R = static_cast<std::size_t>(M) * T;
    s.byte(0).values(randomValues(R, seed));
    s.byte(0).values(randomValues(R * K, seed + 1));
    if (identity) {
        s.byte(176 + 4).byte(0);  // W = [], no values
    } else {
        s.byte(0).byte(255).values(randomValues(static_cast<std::size_t>(M) * M, seed + 2));
    }
    s.byte(0).byte(255).values(randomValues(L, seed + 3, 0.0));
    s.byte(0).byte(255).values(std::vector<double>(static_cast<std::size_t>(T - 1), 1.0));
    return s;
}

// Option pairs: a name byte (index 0..9 of Method, Theta0, Tol, MaxSweeps, MaxIterations,
// WarmStart, Threads, NumLambda, LambdaRatio, MaxBreaks, plus 16 * case variant; 10..15 bad
// names) and the value's bytes.
// Then the host byte: bit 0 MATLAB's mxGetString (else Octave's); (byte >> 1) % 4 == 0 arms a
// Ctrl-C at poll 1 + (byte >> 3) % 32. The default, 2, is Octave without Ctrl-C.
const int kOctaveHost = 2, kMatlabHost = 3;
int interruptAtPoll(int poll) { return 8 * (poll - 1); }

Seed& options(Seed& s, const std::vector<std::vector<std::uint8_t>>& pairs,
              int host = kOctaveHost) {
    s.byte(static_cast<int>(pairs.size()));
    for (const std::vector<std::uint8_t>& p : pairs) s.bytes.insert(s.bytes.end(), p.begin(), p.end());
    return s.byte(host);
}

std::vector<std::uint8_t> scalarPair(int name, double v) {
    Seed s;
    s.byte(name).byte(0).byte(0).value(v);  // kind byte, shape byte, value
    return s.bytes;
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
        Seed s = validInputs(3, 5, 2, 3, 1);
        ok &= writeSeed(dir, "certified_defaults", options(s, {}));
    }
    {
        Seed s = validInputs(4, 6, 3, 4, 2, true);
        ok &= writeSeed(dir, "certified_identity_options",
                    options(s, {scalarPair(2, 1e-8), scalarPair(4 + 16, 30), {5, 1}, {6, 3}}));
    }
    {
        Seed s = validInputs(3, 4, 2, 2, 3);
        ok &= writeSeed(dir, "sweeps_warm", options(s, {{0, 1}, {5, 0}, scalarPair(2, 1e-9)}));
    }
    {
        Seed s = validInputs(2, 1, 1, 1, 4, true);
        ok &= writeSeed(dir, "sweeps_one_period", options(s, {{0 + 32, 2}}));
    }
    {
        Seed s = validInputs(0, 3, 2, 2, 5, true);
        ok &= writeSeed(dir, "empty_panel", options(s, {}));
    }
    {
        Seed s = validInputs(3, 5, 2, 3, 6, false, 9);
        ok &= writeSeed(dir, "fault_injection", options(s, {{0, 1}}));
    }
    {
        // Theta alone, so that the failure meets the solver's own allocations.
        Seed s = validInputs(3, 5, 2, 3, 7, false, 5);
        s.bytes[1] = 201;
        ok &= writeSeed(dir, "fault_injection_certified", options(s, {}));
    }
    {
        // Theta0 in its shape, then one with a NaN.
        Seed s = validInputs(2, 3, 2, 2, 8);
        Seed theta;
        theta.byte(1).byte(0).byte(0).values(randomValues(6, 9));
        Seed bad;
        bad.byte(1).byte(0).byte(0).values(randomValues(5, 10)).special(2);
        Seed t = s;
        ok &= writeSeed(dir, "theta0", options(s, {theta.bytes}));
        ok &= writeSeed(dir, "theta0_nan", options(t, {bad.bytes}));
    }
    {
        // Unknown names, a name that is a number, bad values.
        Seed s = validInputs(2, 3, 1, 1, 11);
        ok &= writeSeed(dir, "bad_options",
                    options(s, {{10, 0}, {13, 0}, {12 + 48, 0}, {0, 4}, {5, 4}, {6, 5}}));
    }
    {
        // lambdas = []: the module's grid, shaped by NumLambda and LambdaRatio, for both
        // methods, and MaxBreaks ending the path.
        Seed g = header(4, 6, 2, 1);
        g.bytes[6] = 250;  // the grid: lambdas 1 x 0, so no values follow its two bytes
        const std::size_t R = 24;
        g.byte(0).values(randomValues(R, 15));
        g.byte(0).values(randomValues(R * 2, 16));
        g.byte(0).byte(255).values(randomValues(16, 17));
        g.byte(0).byte(255);
        g.byte(0).byte(255).values(std::vector<double>(5, 1.0));
        Seed t = g;
        Seed u = g;
        ok &= writeSeed(dir, "grid_certified",
                        options(g, {scalarPair(7, 5), scalarPair(8, 0.01), scalarPair(9, 1)}));
        ok &= writeSeed(dir, "grid_sweeps",
                        options(t, {{0, 1}, scalarPair(7, 4), scalarPair(9, 0)}));
        ok &= writeSeed(dir, "grid_defaults", options(u, {}));
    }
    {
        // Tol 0 without a limit, for each method under a Ctrl-C (at the 4th and 20th poll), and once
        // without, where the limit is held down to the fuzzer's cap.
        Seed s = validInputs(3, 5, 2, 2, 18);
        Seed t = s;
        Seed u = s;
        ok &= writeSeed(dir, "unbounded_certified_interrupted",
                        options(s, {scalarPair(2, 0), scalarPair(4, INFINITY)}, interruptAtPoll(4)));
        ok &= writeSeed(dir, "unbounded_sweeps_interrupted",
                        options(t, {{0, 1}, scalarPair(2, 0), scalarPair(3, INFINITY)},
                                interruptAtPoll(20) + 1));
        ok &= writeSeed(dir, "unbounded_certified_capped", options(u, {scalarPair(2, 0), scalarPair(4, INFINITY)}));
    }
    {
        // Names at and past the gateway's buffer after a valid option, on each host.
        Seed s = validInputs(2, 3, 1, 1, 19);
        Seed t = s;
        ok &= writeSeed(dir, "long_name_octave", options(s, {{6, 1}, {12 + 16, 0}}));
        ok &= writeSeed(dir, "long_name_matlab", options(t, {{6, 1}, {12 + 80, 0}}, kMatlabHost));
    }
    {
        // NaN in X and a negative lambda (signs kept).
        Seed s = header(2, 3, 1, 2);
        s.byte(0).values(randomValues(6, 12));
        s.byte(0).special(2).values(randomValues(5, 13));
        s.byte(0).byte(255).values({1, 0, 0, 1});
        s.byte(0).byte(0).value(-0.1).value(0.1);
        s.byte(0).byte(255).values({1, 1});
        ok &= writeSeed(dir, "non_finite_negative", options(s, {}));
    }
    {
        // Found by fuzzing: a panel whose Gram has subnormal entries, on which the certified
        // solver's eigenvalue bisection once looped forever.
        Seed s;
        s.bytes = {0x4d, 0xe8, 0x54, 0x4c, 0x41, 0x42, 0x3a, 0x00, 0x00, 0x00, 0x05,
                   0x03, 0x69, 0x74, 0x00, 0x00, 0x01, 0x9d, 0xfc, 0x8f, 0x90, 0x90,
                   0x90, 0x05, 0x00, 0x78, 0x61, 0x62, 0xb4, 0x00, 0x96, 0xb4, 0x00};
        ok &= writeSeed(dir, "subnormal_gram", s);
    }
    {
        // Found by fuzzing: lambdas emptied by a spoiled shape, which asks for the grid.
        Seed s;
        s.bytes = {0x0,  0x0,  0x0,  0x2,  0x0,  0x1,  0x0,  0x0,  0x0,  0x90, 0x3f, 0xe9, 0xa3,
                   0xc8, 0x2b, 0xbd, 0xe3, 0xd2, 0x90, 0xbf, 0x2b, 0xf2, 0x8f, 0x4e, 0x9c, 0xfa,
                   0x26, 0x0,  0x90, 0xbf, 0xec, 0x77, 0xed, 0xcc, 0x71, 0xca, 0xdd, 0x90, 0x28,
                   0x1f, 0x4,  0x0,  0x60, 0x60, 0x0,  0x0,  0x3f, 0xe5, 0x34, 0x79, 0xaf, 0x77,
                   0xba, 0x14, 0xb4, 0x0,  0x0,  0xff, 0x90, 0x3f, 0xcd, 0x19, 0x72, 0x62, 0x9,
                   0xc4, 0x78, 0x0,  0xff, 0x1,  0x20, 0x2,  0x2};
        ok &= writeSeed(dir, "grid_from_spoiled_lambdas", s);
    }
    {
        // A panel whose K*K does not fit an int.
        Seed s = header(0, 1, 0, 1, true);
        s.byte(0).value(1);
        s.byte(0);
        s.byte(0).byte(255).value(1);
        s.byte(0).byte(255).value(0.1);
        s.byte(0).byte(255);
        ok &= writeSeed(dir, "huge_panel", options(s, {}));
    }
    {
        // Four inputs; then three outputs.
        Seed s;
        s.byte(204).byte(0).byte(0).byte(1).byte(1).byte(1).byte(0).byte(0);
        ok &= writeSeed(dir, "four_inputs", s);
        Seed t = validInputs(1, 2, 1, 1, 14);
        t.bytes[1] = 203;
        ok &= writeSeed(dir, "three_outputs", options(t, {}));
    }
    return ok ? 0 : 1;
}
