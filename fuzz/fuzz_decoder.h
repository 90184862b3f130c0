// Decoding of fuzz inputs into host arrays, for the fuzz targets of both modules: a byte reader
// that never runs dry, values that reach NaN, Inf, -0, subnormals and extremes, and shape and
// class variants of an array's expected shape, including dimensions no int holds.
#ifndef PANELBRK_FUZZ_FUZZ_DECODER_H
#define PANELBRK_FUZZ_FUZZ_DECODER_H

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "standin_host.h"

namespace panelbrk {
namespace fuzzing {

// Bytes past the end read as a fixed pseudo-random stream, so that every input decodes.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size)
        : data_(data), size_(size), state_(0x9e3779b97f4a7c15ull ^ size) {}

    std::uint8_t byte() {
        if (pos_ < size_) return data_[pos_++];
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint8_t>(state_ >> 56);
    }
    std::uint64_t u64() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | byte();
        return v;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::uint64_t state_;
};

// Small multiples of 1/8 and of 1/37, 16-bit fractions, special values, or any 64-bit pattern.
inline double decodeValue(Reader& in) {
    static const double kSpecial[16] = {
        0.0, -0.0, std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY, DBL_MIN,
        std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
        DBL_MAX, -DBL_MAX, 1e300, -1e300, 1e-300,
        1e154,      // its square overflows
        2.5e-162};  // its square underflows
    const std::uint8_t b = in.byte();
    if (b < 96) return (static_cast<int>(b) - 48) / 8.0;
    if (b < 128) return ((in.byte() << 8 | in.byte()) / 32768.0) - 1.0;
    if (b < 144) return kSpecial[b - 128];
    if (b < 160) {
        const std::uint64_t bits = in.u64();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    return (b - 208) / 37.0;
}

// Dimensions that no int holds; an array with one of them and any elements must be rejected.
const mwSize kHuge[] = {mwSize(1) << 31,       (mwSize(1) << 31) + 1, mwSize(1) << 32,
                        (mwSize(1) << 32) + 1, mwSize(1) << 40,       mwSize(1) << 62,
                        mwSize(1) << 63,       ~mwSize(0) - 1,        ~mwSize(0)};
const std::size_t kHugeCount = sizeof kHuge / sizeof kHuge[0];

// Arrays up to this many elements get storage; larger ones are declared only.
const std::size_t kStorageLimit = 4096;

const standin::ArrayClass kOtherClasses[] = {
    standin::ArrayClass::Single, standin::ArrayClass::Int8,    standin::ArrayClass::Uint8,
    standin::ArrayClass::Int16,  standin::ArrayClass::Uint16,  standin::ArrayClass::Int32,
    standin::ArrayClass::Uint32, standin::ArrayClass::Int64,   standin::ArrayClass::Uint64,
    standin::ArrayClass::Logical, standin::ArrayClass::Char,   standin::ArrayClass::Cell,
    standin::ArrayClass::Struct};
const int kOtherClassCount = sizeof kOtherClasses / sizeof kOtherClasses[0];

inline bool countOf(const std::vector<mwSize>& dims, std::size_t& count) {
    count = 1;
    for (mwSize d : dims) {
        if (d != 0 && count > SIZE_MAX / d) return false;
        count *= d;
    }
    return true;
}

// An array's element count; SIZE_MAX when it overflows.
inline std::size_t elementCount(const mxArray* a) {
    std::size_t n = 0;
    return countOf(standin::dimensions(a), n) ? n : SIZE_MAX;
}

struct ArrayPlan {
    standin::ArrayClass arrayClass = standin::ArrayClass::Double;
    bool complex = false;
    bool sparse = false;
    std::vector<mwSize> dims;
    bool spoiled = false;  // a variant of the expected shape or class was chosen
};

// A variant of the planned shape or class, chosen by the input; bytes below 176 keep the plan.
inline void spoil(ArrayPlan& plan, Reader& in) {
    const std::uint8_t s = in.byte();
    if (s < 176) return;
    plan.spoiled = true;
    std::vector<mwSize>& d = plan.dims;
    switch ((s - 176) % 32) {
    case 0: std::swap(d[0], d[1]); break;
    case 1: d[0] += 1; break;
    case 2: if (d[0] > 0) d[0] -= 1; break;
    case 3: d[1] += 1; break;
    case 4: d = {0, 0}; break;
    case 5: d = {1, 1}; break;
    case 6: d.push_back(2); break;
    case 7: d.push_back(1); break;
    case 8: { std::size_t n = 0; countOf(d, n); d = {1, n}; break; }
    case 9: d = {mwSize(in.byte() % 8), mwSize(in.byte() % 8)}; break;
    case 10: d = {mwSize(in.byte() % 4), mwSize(in.byte() % 4), mwSize(in.byte() % 4)}; break;
    case 11: plan.complex = true; break;
    case 12: plan.sparse = true; break;
    case 13: plan.sparse = true; plan.arrayClass = standin::ArrayClass::Logical; break;
    case 14: plan.sparse = true; plan.complex = true; break;
    case 15: {  // a dimension beyond int; the array is declared only when it has elements
        const std::size_t which = in.byte() % 3;
        const mwSize huge = kHuge[in.byte() % kHugeCount];
        if (which == 2) d.push_back(huge); else d[which] = huge;
        break;
    }
    case 16: d = {0, kHuge[in.byte() % kHugeCount]}; break;
    case 17: d[in.byte() % 2] = 0; break;
    default: {
        const standin::ArrayClass c = kOtherClasses[(s - 176) % kOtherClassCount];
        plan.arrayClass = c;
        plan.complex = c != standin::ArrayClass::Logical && c != standin::ArrayClass::Char &&
                       c != standin::ArrayClass::Cell && c != standin::ArrayClass::Struct &&
                       (in.byte() & 1);
        break;
    }
    }
}

// The planned array; a real double one with storage takes its values from adjust(decoded).
template <class Adjust>
mxArray* buildArray(const ArrayPlan& plan, Reader& in, const Adjust& adjust) {
    std::size_t count = 0;
    const bool fits = countOf(plan.dims, count);
    if (!fits || count > kStorageLimit) {
        return standin::createWithoutStorage(plan.arrayClass, plan.dims, plan.complex);
    }
    if (plan.sparse && plan.arrayClass == standin::ArrayClass::Double && !plan.complex &&
        plan.dims.size() == 2) {
        // A real sparse double holding the decoded values that are not zero, with room to spare
        // as a host may leave it.
        std::vector<double> values(count);
        for (double& v : values) v = in.byte() < 128 ? 0.0 : adjust(decodeValue(in));
        return standin::createSparseMatrix(plan.dims[0], plan.dims[1], values, in.byte() % 3);
    }
    if (plan.sparse) {
        return standin::createSparse(plan.dims[0], plan.dims[1], in.byte() % 4, plan.arrayClass,
                                     plan.complex);
    }
    if (plan.arrayClass != standin::ArrayClass::Double || plan.complex) {
        return standin::createArray(plan.arrayClass, plan.dims, plan.complex);
    }
    std::vector<double> values(count);
    for (double& v : values) v = adjust(decodeValue(in));
    return standin::createDouble(plan.dims, values);
}

}  // namespace fuzzing
}  // namespace panelbrk

#endif
