// Runs the C++ API on a panel written by an Octave test and writes the result, so that the test
// can compare it bit for bit with a call of the module on the same data.
//
//   panelbrk_reference_estimate INPUT OUTPUT
//
// INPUT holds native doubles: M, T, K, lambda, tol, maxSweeps, then y (M*T), X (M*T*K),
// W (M*M), Theta0 (T*K) and w (T-1), each column-major. OUTPUT receives Theta (T*K doubles).
#include <cstdio>
#include <vector>

#include "estimator/estimate_break_path.h"

namespace {

bool readDoubles(std::FILE* file, std::vector<double>& values, std::size_t count) {
    values.resize(count);
    return count == 0 || std::fread(values.data(), sizeof(double), count, file) == count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s INPUT OUTPUT\n", argv[0]);
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<double> header, y, X, W, theta0, w;
    bool ok = readDoubles(in, header, 6);
    const int M = ok ? static_cast<int>(header[0]) : 0;
    const int T = ok ? static_cast<int>(header[1]) : 0;
    const int K = ok ? static_cast<int>(header[2]) : 0;
    const std::size_t R = static_cast<std::size_t>(M) * T;
    ok = ok && T >= 1 && M >= 0 && K >= 0 && readDoubles(in, y, R) &&
         readDoubles(in, X, R * K) && readDoubles(in, W, static_cast<std::size_t>(M) * M) &&
         readDoubles(in, theta0, static_cast<std::size_t>(T) * K) && readDoubles(in, w, T - 1);
    std::fclose(in);
    if (!ok) {
        std::fprintf(stderr, "%s: truncated or malformed panel\n", argv[1]);
        return 1;
    }
    std::vector<double> theta(static_cast<std::size_t>(T) * K, 0.0);
    panelbrk::estimateBreakPath(y.data(), X.data(), W.data(), M, T, K, &header[3], theta0.data(),
                                w.data(), &header[4], &header[5], theta.data());
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    const bool written =
        theta.empty() || std::fwrite(theta.data(), sizeof(double), theta.size(), out) == theta.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}
