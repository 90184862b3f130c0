// Name-value options after a MEX entry's positional inputs: the pairs counted, each name matched
// to the entry's list ignoring case, and values read as text or scalars. Every entry words a
// malformed pair alike. Like argument_checks.h, nothing here allocates or has a destructor.
#ifndef PANELBRK_GATEWAY_OPTION_PARSING_H
#define PANELBRK_GATEWAY_OPTION_PARSING_H

#include "mex.h"

#include <cstddef>
#include <cstdint>

#include "gateway/argument_checks.h"

namespace panelbrk {
namespace gateway {

inline bool equalIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const char ca = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
        const char cb = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (ca != cb) return false;
    }
    return *a == *b;
}

// A char row vector (or an empty char array) read into buffer; false when it is no such array
// or longer than the buffer.
inline bool readText(const mxArray* array, char* buffer, std::size_t size) {
    const Shape shape = shapeOf(array);
    if (!mxIsChar(array) || !shape.isMatrix() || shape.rows() > 1) return false;
    return mxGetString(array, buffer, static_cast<mwSize>(size)) == 0;
}

// A real full double with exactly one element.
inline bool readScalar(const mxArray* array, double& value) {
    if (!isRealFullDouble(array)) return false;
    fetchDataFirst(array);
    const Shape shape = shapeOf(array);
    std::uint64_t count = 0;
    if (!shape.elementCount(count) || count != 1) return false;
    value = *mxGetPr(array);
    return true;
}

// An entry's options: their names, and the list its messages give ("A, B and C").
struct OptionList {
    const char* const* names;
    int count;
    const char* text;
};

// Every name after the inputCount positional inputs (inputWord: "five") has a value.
inline bool checkNameValuePairs(int nrhs, int inputCount, const char* inputWord,
                                Rejection& rejection) {
    if ((nrhs - inputCount) % 2 == 0) return true;
    return reject(rejection, "panelbrk:nameValuePair",
                  "Options come in name-value pairs after the %s inputs; the last name "
                  "(input %d) has no value.",
                  inputWord, nrhs);
}

// The option that name (input position, 1-based) names, as an index into options.names.
inline bool findOption(const mxArray* name, int position, const OptionList& options, int& option,
                       Rejection& rejection) {
    const Shape shape = shapeOf(name);
    if (!mxIsChar(name) || !shape.isMatrix() || shape.rows() > 1) {
        return reject(rejection, "panelbrk:nameValuePair",
                      "Input %d must be an option name (a char vector such as '%s'); "
                      "given a %s array of class %s.",
                      position, options.names[0], describeSize(shape).text, mxGetClassName(name));
    }
    // The buffer holds a name only when it was read: on failure a host may write nothing.
    char text[32];
    if (!readText(name, text, sizeof text)) {
        return reject(rejection, "panelbrk:unknownOption",
                      "Unknown option: input %d is a name of %llu characters, longer than any "
                      "option's. The options are %s.",
                      position, static_cast<unsigned long long>(shape.cols()), options.text);
    }
    for (option = 0; option < options.count; ++option) {
        if (equalIgnoringCase(text, options.names[option])) return true;
    }
    return reject(rejection, "panelbrk:unknownOption",
                  "Unknown option '%s' (input %d). The options are %s.", text, position,
                  options.text);
}

}  // namespace gateway
}  // namespace panelbrk

#endif
