// Writing of seed inputs, for the seed corpora of both fuzz targets: the bytes of one input,
// built in the order the decoder (fuzz_decoder.h) reads them, and the file that holds them.
#ifndef PANELBRK_FUZZ_SEED_WRITER_H
#define PANELBRK_FUZZ_SEED_WRITER_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace panelbrk {
namespace fuzzing {

struct Seed {
    std::vector<std::uint8_t> bytes;

    Seed& byte(int b) {
        bytes.push_back(static_cast<std::uint8_t>(b));
        return *this;
    }
    // A value stored exactly: its 8 bytes of bits.
    Seed& value(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        byte(144);
        for (int i = 7; i >= 0; --i) byte(static_cast<int>((bits >> (8 * i)) & 0xff));
        return *this;
    }
    Seed& values(const std::vector<double>& vs) {
        for (double v : vs) value(v);
        return *this;
    }
    // One of the decoder's special values by index (0, -0, NaN, -NaN, Inf, -Inf, ...).
    Seed& special(int index) { return byte(128 + index); }
};

inline std::vector<double> randomValues(std::size_t n, unsigned seed, double low = -1.0) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(low, 1.0);
    std::vector<double> out(n);
    for (double& v : out) v = u(rng);
    return out;
}

inline bool writeSeed(const std::string& dir, const char* name, const Seed& seed) {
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

}  // namespace fuzzing
}  // namespace panelbrk

#endif
