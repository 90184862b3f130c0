// Writes the seed corpus of the fuzz target into the directory given (fuzz/corpus in the
// repository): a few valid calls and one input for each family of bad call, encoded in the
// layout panelbrk_fuzzer.cpp decodes. Run it again after changing that layout.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Seed {
    std::vector<std::uint8_t> bytes;

    // nrhs 8 and nlhs 1 unless given; M, T, K as the decoder reads them.
    Seed& header(int M, int T, int K, bool hugeMode = false, int failAt = 0, int nrhs = 8,
                 int nlhs = 1) {
        bytes.push_back(nrhs == 8 ? 0 : static_cast<std::uint8_t>(200 + nrhs));
        bytes.push_back(nlhs == 1 ? 0 : static_cast<std::uint8_t>(200 + nlhs));
        bytes.push_back(hugeMode ? 255 : 0);
        bytes.push_back(static_cast<std::uint8_t>(M));
        bytes.push_back(static_cast<std::uint8_t>(T - 1));
        bytes.push_back(static_cast<std::uint8_t>(K));
        bytes.push_back(failAt == 0 ? 0 : static_cast<std::uint8_t>(223 + failAt));
        return *this;
    }
    Seed& shape(std::uint8_t code) {
        bytes.push_back(code);
        return *this;
    }
    // A value stored exactly: its 8 bytes of bits.
    Seed& value(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        bytes.push_back(144);
        for (int i = 7; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        return *this;
    }
    Seed& values(const std::vector<double>& vs) {
        for (double v : vs) value(v);
        return *this;
    }
    // One of the decoder's special values by index (0, -0, NaN, -NaN, Inf, -Inf, ...).
    Seed& special(int index) {
        bytes.push_back(static_cast<std::uint8_t>(128 + index));
        return *this;
    }
};

std::vector<double> randomValues(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> out(n);
    for (double& v : out) v = u(rng);
    return out;
}

std::vector<double> identity(int M) {
    std::vector<double> out(static_cast<std::size_t>(M) * M, 0.0);
    for (int i = 0; i < M; ++i) out[i + static_cast<std::size_t>(M) * i] = 1.0;
    return out;
}

// A complete valid call of the small mode, each array in its expected shape.
Seed validCall(int M, int T, int K, unsigned seed, double lambda, double tol, double maxSweeps,
               int failAt = 0) {
    Seed s;
    s.header(M, T, K, false, failAt);
    const std::size_t R = static_cast<std::size_t>(M) * T;
    s.shape(0).values(randomValues(R, seed));
    s.shape(0).values(randomValues(R * K, seed + 1));
    s.shape(0).values(identity(M));
    s.shape(0).value(lambda);
    s.shape(0).values(std::vector<double>(static_cast<std::size_t>(T) * K, 0.0));
    s.shape(0).values(std::vector<double>(static_cast<std::size_t>(T - 1), 1.0));
    s.shape(0).value(tol);
    s.shape(0).value(maxSweeps);
    return s;
}

bool write(const std::string& dir, const char* name, const Seed& seed) {
    const std::string path = dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    std::fwrite(seed.bytes.data(), 1, seed.bytes.size(), f);
    std::fclose(f);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;

    ok &= write(dir, "valid_call", validCall(3, 4, 2, 1, 0.05, 1e-8, 16));
    ok &= write(dir, "valid_one_period", validCall(2, 1, 1, 2, 0.1, 1e-10, 8));
    ok &= write(dir, "valid_empty_panel", validCall(0, 3, 2, 3, 0.1, 1e-8, 4));
    ok &= write(dir, "fault_injection", validCall(3, 4, 2, 4, 0.05, 1e-8, 16, 6));

    // Valid shapes holding NaN, Inf, -0 and subnormals.
    {
        Seed s;
        s.header(2, 3, 2);
        s.shape(0).special(2).value(1).special(1).value(2).special(7).value(-1);
        s.shape(0).special(4).values(randomValues(11, 5));
        s.shape(0).values({1, 0.5, 0.5, 1});
        s.shape(0).special(1);
        s.shape(0).values({0, 0, 0, 0, 0, 0});
        s.shape(0).special(0).special(9);
        s.shape(0).value(0);
        s.shape(0).value(3);
        ok &= write(dir, "hostile_values", s);
    }
    // Each input of another class: complex, sparse, int32, char, cell, struct, sparse logical,
    // single. Sparse arrays read one more byte (their nonzeros), numeric classes one (complex).
    {
        Seed s;
        s.header(2, 3, 1);
        s.shape(176 + 11);
        s.shape(176 + 12).shape(1);
        s.shape(176 + 18).shape(0);
        s.shape(176 + 23);
        s.shape(176 + 24);
        s.shape(176 + 25);
        s.shape(176 + 13).shape(1);
        s.shape(176 + 26).shape(1);
        ok &= write(dir, "other_classes", s);
    }
    // Dimensions beyond int: y 0 x 2^63, X with 2^32 columns, w with 2^40 rows.
    {
        Seed s;
        s.header(2, 3, 1);
        s.shape(176 + 16).bytes.push_back(6);
        s.shape(176 + 15).bytes.insert(s.bytes.end(), {1, 2});
        s.shape(0).values(identity(2));
        s.shape(0).value(0.1);
        s.shape(0).values(randomValues(3, 9));
        s.shape(176 + 15).bytes.insert(s.bytes.end(), {0, 4});
        s.shape(0).value(1e-8);
        s.shape(0).value(5);
        ok &= write(dir, "huge_dimensions", s);
    }
    // A panel whose K*K does not fit an int, all eight inputs consistent.
    {
        Seed s;
        s.header(0, 1, 0, true);
        // One class byte per input; X and Theta0 are declared only and w is empty.
        s.shape(0).value(1);
        s.shape(0);
        s.shape(0).value(1);
        s.shape(0).value(0.1);
        s.shape(0);
        s.shape(0);
        s.shape(0).value(1e-8);
        s.shape(0).value(5);
        ok &= write(dir, "huge_panel", s);
    }
    // Calls that warn: W not symmetric and the sweep limit reached, with the warnings shown, and
    // with them turned into errors (the warning-mode byte comes last).
    for (const auto& [name, mode] : {std::pair{"warnings_shown", 0}, {"warnings_as_errors", 255}}) {
        Seed s;
        s.header(3, 4, 2);
        s.shape(0).values(randomValues(12, 11));
        s.shape(0).values(randomValues(24, 12));
        s.shape(0).values({1, 0.5, 0, 0.1, 1, 0.25, 0, 0.75, 1});
        s.shape(0).value(0.01);
        s.shape(0).values(std::vector<double>(8, 0.0));
        s.shape(0).values({1, 1, 1});
        s.shape(0).value(1e-14);
        s.shape(0).value(2);
        s.bytes.push_back(static_cast<std::uint8_t>(mode));
        ok &= write(dir, name, s);
    }
    // Seven inputs; then two outputs requested.
    {
        Seed s;
        s.header(1, 2, 1, false, 0, 7);
        ok &= write(dir, "seven_inputs", s);
        Seed t;
        t.header(1, 2, 1, false, 0, 8, 2);
        ok &= write(dir, "two_outputs", t);
    }
    return ok ? 0 : 1;
}
