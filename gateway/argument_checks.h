// Argument checks shared by the gateways: rejections held in fixed buffers, array shapes read as
// 64-bit sizes, and the checks of class, finiteness and sign that name the argument.
//
// Nothing here allocates or has a destructor, so a gateway can raise the host error for a
// rejection from its own scope (a host error may leave by a jump that runs no destructors).
#ifndef PANELBRK_GATEWAY_ARGUMENT_CHECKS_H
#define PANELBRK_GATEWAY_ARGUMENT_CHECKS_H

#include "mex.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "numerics/array_checks.h"

namespace panelbrk {
namespace gateway {

// The estimators take every dimension, and every size they form from them, as an int.
const std::uint64_t kLargestSize = INT_MAX;
// Largest element count of a double array whose byte offsets fit in ptrdiff_t.
const std::uint64_t kLargestAddressable = static_cast<std::uint64_t>(PTRDIFF_MAX) / sizeof(double);

struct Rejection {
    const char* identifier;
    char message[512];
};

// Fills the rejection and returns false, so that checks read `return reject(...)`.
inline bool reject(Rejection& rejection, const char* identifier, const char* format, ...) {
    rejection.identifier = identifier;
    va_list args;
    va_start(args, format);
    std::vsnprintf(rejection.message, sizeof rejection.message, format, args);
    va_end(args);
    return false;
}

// Host dimensions are mwSize: unsigned on MATLAB, signed 64-bit on Octave; never negative.
struct Shape {
    std::uint64_t dimCount;
    const mwSize* dims;
    std::uint64_t rows() const { return static_cast<std::uint64_t>(dims[0]); }
    std::uint64_t cols() const { return static_cast<std::uint64_t>(dims[1]); }
    bool isMatrix() const { return dimCount == 2; }
    bool isVector() const { return isMatrix() && (rows() <= 1 || cols() <= 1); }
    // Element count; false when it does not even fit in 64 bits.
    bool elementCount(std::uint64_t& count) const {
        count = 1;
        for (std::uint64_t i = 0; i < dimCount; ++i) {
            const std::uint64_t d = static_cast<std::uint64_t>(dims[i]);
            if (d != 0 && count > UINT64_MAX / d) return false;
            count *= d;
        }
        return true;
    }
};

inline Shape shapeOf(const mxArray* array) {
    Shape shape;
    shape.dimCount = static_cast<std::uint64_t>(mxGetNumberOfDimensions(array));
    shape.dims = mxGetDimensions(array);
    return shape;
}

// "3x4", "2x3x5", shortened with "..." if the array has very many dimensions.
struct SizeText {
    char text[96];
};

inline SizeText describeSize(const Shape& shape) {
    SizeText out;
    out.text[0] = '\0';
    std::size_t used = 0;
    for (std::uint64_t i = 0; i < shape.dimCount; ++i) {
        const int n = std::snprintf(out.text + used, sizeof out.text - used, i == 0 ? "%llu" : "x%llu",
                                    static_cast<unsigned long long>(shape.dims[i]));
        if (n < 0 || used + static_cast<std::size_t>(n) >= sizeof out.text - 4) {
            std::snprintf(out.text + used, sizeof out.text - used, "...");
            break;
        }
        used += static_cast<std::size_t>(n);
    }
    return out;
}

inline bool isRealFullDouble(const mxArray* array) {
    return mxIsDouble(array) && !mxIsComplex(array) && !mxIsSparse(array);
}

// An argument as messages name it: "y (input 1)" or "Theta0 (input 7)".
struct Argument {
    const mxArray* array;
    const char* name;
    int position;  // 1-based
};

inline bool checkRealDouble(const Argument& a, Rejection& rejection) {
    if (isRealFullDouble(a.array)) return true;
    return reject(rejection, "panelbrk:notRealDouble",
                  "%s (input %d) must be a real full double array; given an array of class "
                  "%s%s%s.",
                  a.name, a.position, mxGetClassName(a.array),
                  mxIsSparse(a.array) ? " (sparse)" : "", mxIsComplex(a.array) ? " (complex)" : "");
}

// The element at a 0-based linear index, as "element 7" or, in a matrix, "element (2, 3)".
struct ElementText {
    char text[64];
};

inline ElementText describeElement(const Shape& shape, std::uint64_t index) {
    ElementText out;
    if (shape.isMatrix() && shape.rows() > 1 && shape.cols() > 1) {
        std::snprintf(out.text, sizeof out.text, "element (%llu, %llu)",
                      static_cast<unsigned long long>(index % shape.rows() + 1),
                      static_cast<unsigned long long>(index / shape.rows() + 1));
    } else {
        std::snprintf(out.text, sizeof out.text, "element %llu",
                      static_cast<unsigned long long>(index + 1));
    }
    return out;
}

// Every element finite and, with nonNegative, none below zero (-0 is zero). The array must be a
// real double whose shape was checked, so that its data can be read.
inline bool checkValues(const Argument& a, bool nonNegative, Rejection& rejection) {
    const Shape shape = shapeOf(a.array);
    std::uint64_t count = 0;
    shape.elementCount(count);
    const double* values = mxGetPr(a.array);
    const Index bad = firstNonFinite(values, static_cast<Index>(count));
    if (bad >= 0) {
        const double v = values[bad];
        return reject(rejection, "panelbrk:nonFinite",
                      "%s (input %d) must be finite; %s is %s. Remove or impute missing values "
                      "before the call.",
                      a.name, a.position, describeElement(shape, static_cast<std::uint64_t>(bad)).text,
                      std::isnan(v) ? "NaN" : (v > 0 ? "Inf" : "-Inf"));
    }
    for (std::uint64_t i = 0; nonNegative && i < count; ++i) {
        if (values[i] < 0) {
            return reject(rejection, "panelbrk:negative",
                          "%s (input %d) must not be negative; %s is %g.", a.name, a.position,
                          describeElement(shape, i).text, values[i]);
        }
    }
    return true;
}

}  // namespace gateway
}  // namespace panelbrk

#endif
