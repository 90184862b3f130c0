// Dense linear solver and one-dimensional minimisers.
#ifndef PANELBRK_NUMERICS_SOLVERS_H
#define PANELBRK_NUMERICS_SOLVERS_H

#include <cmath>
#include <utility>

#include "numerics/array_kernels.h"

namespace panelbrk {

// Gauss-Jordan elimination with full pivoting, in place. a is n x n and b is n x m, both read and
// written row-major (element (r, c) of a at a[r*n + c]); on return a holds the inverse and b the
// solution. Singular matrices are not detected: a zero pivot gives infinities and NaNs. When no
// candidate pivot compares at all (every candidate NaN) the previous step's pivot is used again;
// on the first step there is none, and the last diagonal entry a(n-1, n-1) serves, as it would
// for a matrix of zeros. The three integer arrays (n each) are scratch owned by the caller.
// N > 0 fixes n at compile time for the small systems of the sweeps; N = 0 takes nRuntime.
template <int N>
inline void gaussJordanSolveWith(double* a, int nRuntime, double* b, int m, int* pivotRow,
                                 int* pivotCol, int* pivotCount) {
    const Index n = N > 0 ? N : nRuntime;
    for (Index i = 0; i < n; ++i) pivotCount[i] = 0;
    Index pr = n - 1;
    Index pc = n - 1;
    for (Index i = 0; i < n; ++i) {
        double best = 0.0;
        for (Index r = 0; r < n; ++r) {
            if (pivotCount[r] == 1) continue;
            for (Index c = 0; c < n; ++c) {
                if (pivotCount[c] != 0) continue;
                const double magnitude = std::fabs(a[r * n + c]);
                if (magnitude >= best) {
                    best = magnitude;
                    pr = r;
                    pc = c;
                }
            }
        }
        ++pivotCount[pc];
        if (pr != pc) {
            for (Index l = 0; l < n; ++l) std::swap(a[pr * n + l], a[pc * n + l]);
            for (Index l = 0; l < m; ++l) std::swap(b[pr * m + l], b[pc * m + l]);
        }
        pivotRow[i] = static_cast<int>(pr);
        pivotCol[i] = static_cast<int>(pc);
        const double inv = 1.0 / a[pc * n + pc];
        a[pc * n + pc] = 1.0;
        for (Index l = 0; l < n; ++l) a[pc * n + l] = a[pc * n + l] * inv;
        for (Index l = 0; l < m; ++l) b[pc * m + l] = b[pc * m + l] * inv;
        // The pivot row as it stands once a(q, pc) is cleared: entry pc is a(pc, pc) in every
        // row update (a fixed-size copy lets the compiler keep it in registers).
        constexpr int kRowCopy = N > 0 ? N : 1;
        double pivotRowCopy[kRowCopy];
        const double* pivotRowValues = a + pc * n;
        if constexpr (N > 0) {
            for (Index l = 0; l < n; ++l) pivotRowCopy[l] = a[pc * n + l];
            pivotRowValues = pivotRowCopy;
        }
        for (Index q = 0; q < n; ++q) {
            if (q == pc) continue;
            const double factor = a[q * n + pc];
            a[q * n + pc] = 0.0;
            for (Index l = 0; l < n; ++l) a[q * n + l] = a[q * n + l] - pivotRowValues[l] * factor;
            for (Index l = 0; l < m; ++l) b[q * m + l] = b[q * m + l] - b[pc * m + l] * factor;
        }
    }
    for (Index l = n - 1; l >= 0; --l) {
        if (pivotRow[l] == pivotCol[l]) continue;
        for (Index k = 0; k < n; ++k) std::swap(a[k * n + pivotRow[l]], a[k * n + pivotCol[l]]);
    }
}

// Bracketing walks at most this many steps. Each step at least multiplies the bracket's span by
// the golden ratio, so a walk on finite values overflows to infinity within about 1,500 steps; a
// walk that reaches the limit returns the three points it holds, which need not bracket a minimum.
constexpr int kBracketStepLimit = 100000;

// Walks downhill from the pair (ax, bx) until f(bx) <= f(ax) and f(bx) <= f(cx) with bx between
// ax and cx, or a comparison meets a NaN, or the step limit is reached. All six values are
// written; ax and bx are read as the starting pair. f is any callable double -> double.
template <class Objective>
void bracketMinimum(double& ax, double& bx, double& cx, double& fa, double& fb, double& fc,
                    Objective&& f) {
    constexpr double kGrowth = 1.618034;
    constexpr double kMagnificationLimit = 100.0;
    constexpr float kDenominatorFloor = 1e-20f;  // compared and used in single precision
    fa = f(ax);
    fb = f(bx);
    if (fb > fa) {
        std::swap(ax, bx);
        std::swap(fa, fb);
    }
    cx = (bx - ax) * kGrowth + bx;
    fc = f(cx);
    for (int step = 0; fb > fc && step < kBracketStepLimit; ++step) {
        const double r = (bx - ax) * (fb - fc);
        const double q = (bx - cx) * (fb - fa);
        const double diff = q - r;
        const float magnitude = static_cast<float>(std::fabs(diff));
        const float guarded = magnitude > kDenominatorFloor ? magnitude : kDenominatorFloor;
        double den = static_cast<double>(guarded);
        if (diff < 0.0 || std::isnan(diff)) den = -den;
        double u = bx - ((bx - cx) * q - (bx - ax) * r) / (den * 2.0);
        const double uLimit = (cx - bx) * kMagnificationLimit + bx;
        double fu;
        if ((bx - u) * (u - cx) > 0.0) {
            fu = f(u);
            if (fu < fc) {
                ax = bx;
                bx = u;
                fa = fb;
                fb = fu;
                return;
            }
            if (fu > fb) {
                cx = u;
                fc = fu;
                return;
            }
            u = (cx - bx) * kGrowth + cx;
            fu = f(u);
        } else if ((cx - u) * (u - uLimit) > 0.0) {
            fu = f(u);
            if (fu < fc) {
                bx = cx;
                cx = u;
                u = (cx - bx) * kGrowth + cx;
                fb = fc;
                fc = fu;
                fu = f(u);
            }
        } else if ((u - uLimit) * (uLimit - cx) >= 0.0) {
            u = uLimit;
            fu = f(u);
        } else {
            u = (cx - bx) * kGrowth + cx;
            fu = f(u);
        }
        ax = bx;
        bx = cx;
        cx = u;
        fa = fb;
        fb = fc;
        fc = fu;
    }
}

// Brent's minimiser inside the bracket (ax, bx, cx), to relative tolerance tol. Returns 1 when the
// bracket shrank to the tolerance within 400 iterations, 0 otherwise; the final abscissa is
// stored in xBest either way. A NaN objective value counts as worse than any other.
template <class Objective>
int brentMinimize(double ax, double bx, double cx, Objective&& f, double tol, double* xBest) {
    constexpr int kIterationLimit = 400;
    constexpr double kGoldenFraction = 0.381966;
    constexpr double kAbsoluteFloor = 1e-10;
    double a = ax < cx ? ax : cx;
    double b = ax > cx ? ax : cx;
    double x = bx, w = bx, v = bx;
    double fx = f(bx);
    double fw = fx, fv = fx;
    double d = 0.0, e = 0.0;
    for (int iteration = 1; iteration <= kIterationLimit; ++iteration) {
        const double mid = (b + a) * 0.5;
        const double tol1 = std::fabs(x) * tol + kAbsoluteFloor;
        const double tol2 = tol1 * 2.0;
        if (std::fabs(x - mid) <= tol2 - (b - a) * 0.5) {
            *xBest = x;
            return 1;
        }
        bool golden = true;
        if (std::fabs(e) > tol1) {
            const double r = (fx - fv) * (x - w);
            double q = (fx - fw) * (x - v);
            double p = (x - v) * q - (x - w) * r;
            q = (q - r) * 2.0;
            if (q > 0.0) p = -p;
            q = std::fabs(q);
            const double eOld = e;
            e = d;
            if (!(std::fabs(p) >= std::fabs(q * 0.5 * eOld) || (a - x) * q >= p ||
                  p >= (b - x) * q)) {
                golden = false;
                d = p / q;
                const double u = d + x;
                if (tol2 > u - a || tol2 > b - u)
                    d = mid - x >= 0.0 ? std::fabs(tol1) : -std::fabs(tol1);
            }
        }
        if (golden) {
            e = (x >= mid ? a : b) - x;
            d = e * kGoldenFraction;
        }
        double u;
        if (std::fabs(d) >= tol1)
            u = d + x;
        else
            u = d >= 0.0 ? x + std::fabs(tol1) : x - std::fabs(tol1);
        const double fu = f(u);
        if (fu <= fx) {
            if (u >= x)
                a = x;
            else
                b = x;
            v = w;
            fv = fw;
            w = x;
            fw = fx;
            x = u;
            fx = fu;
        } else {
            if (u < x)
                a = u;
            else
                b = u;
            if (fu <= fw || w == x) {
                v = w;
                fv = fw;
                w = u;
                fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u;
                fv = fu;
            }
        }
    }
    *xBest = x;
    return 0;
}

}  // namespace panelbrk

#endif
