// Stand-in for the host's MEX interface, for running the gateway where no MATLAB or Octave is at
// hand (unit tests, fuzzing, sanitizer builds). It declares only the host operations the gateway
// uses, with the behaviour the gateway relies on:
//   - mexErrMsgIdAndTxt raises a host error and never returns; like a host that longjmps back to
//     its prompt, it runs no C++ destructor of the frames it leaves.
//   - mexWarnMsgIdAndTxt shows a warning and returns, unless the caller turned that identifier
//     off (then it does nothing) or into an error (then it raises, as mexErrMsgIdAndTxt does).
//   - mxCreateDoubleMatrix returns a zero-filled real double matrix or, when the host is out of
//     memory, raises a host error ("MATLAB:nomem") instead of returning NULL.
//   - mxGetDimensions gives at least two entries: rows, columns, then any further dimensions.
//   - mxGetString on failure writes what the chosen host writes (nothing, for Octave).
//   - mxGetField of an array that is not a struct returns what the chosen host returns (Octave
//     raises an error, MATLAB returns NULL).
//   - utIsInterruptPending says whether the user pressed Ctrl-C during the call.
// The arrays themselves, and the call wrapper that catches the host errors, are in
// standin_host.h. mwSize is unsigned here (as on 64-bit MATLAB), signed 64-bit on Octave: the
// gateway must be correct with both.
#ifndef PANELBRK_STANDIN_HOST_MEX_H
#define PANELBRK_STANDIN_HOST_MEX_H

#include <cstddef>

typedef std::size_t mwSize;
typedef std::size_t mwIndex;

typedef struct mxArray mxArray;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

typedef enum {
    mxUNKNOWN_CLASS = 0, mxCELL_CLASS, mxSTRUCT_CLASS, mxLOGICAL_CLASS, mxCHAR_CLASS,
    mxVOID_CLASS, mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS, mxUINT8_CLASS, mxINT16_CLASS,
    mxUINT16_CLASS, mxINT32_CLASS, mxUINT32_CLASS, mxINT64_CLASS, mxUINT64_CLASS,
    mxFUNCTION_CLASS
} mxClassID;

typedef bool mxLogical;

extern "C" {

// The module's entry point, defined by the gateway.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// printf-style message; raises the error and does not return.
void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...);
// printf-style message; see above for when it returns.
void mexWarnMsgIdAndTxt(const char* identifier, const char* format, ...);

mxArray* mxCreateDoubleMatrix(mwSize rows, mwSize cols, mxComplexity complexity);
// Double and logical classes only.
mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID classid,
                              mxComplexity complexity);
mxArray* mxCreateDoubleScalar(double value);
// Real or complex double sparse rows x cols matrix with room for nzmax entries (at least one, as
// on the hosts), all zero: every column start 0.
mxArray* mxCreateSparse(mwSize rows, mwSize cols, mwSize nzmax, mxComplexity complexity);
mxArray* mxCreateLogicalMatrix(mwSize rows, mwSize cols);
mxArray* mxCreateString(const char* text);
mxArray* mxCreateStructMatrix(mwSize rows, mwSize cols, int fieldCount, const char** fieldNames);
// The struct takes ownership of value; the field must exist and be unset.
void mxSetField(mxArray* array, mwIndex index, const char* fieldName, mxArray* value);
void mxDestroyArray(mxArray* array);
// New dimensions for an array the module created. As on both hosts, the data are neither moved
// nor reallocated: a module may only shrink an array this way (a larger size needs new data).
// 0 on success.
int mxSetDimensions(mxArray* array, const mwSize* dims, mwSize ndim);
void mxSetN(mxArray* array, mwSize cols);

mwSize mxGetNumberOfDimensions(const mxArray* array);
const mwSize* mxGetDimensions(const mxArray* array);
// Of a sparse array: its nzmax stored values, the entries of column c at positions
// mxGetJc[c] .. mxGetJc[c+1]-1 with rows mxGetIr there (increasing within a column).
double* mxGetPr(const mxArray* array);
mwIndex* mxGetIr(const mxArray* array);
mwIndex* mxGetJc(const mxArray* array);
mwSize mxGetNzmax(const mxArray* array);
mxLogical* mxGetLogicals(const mxArray* array);
std::size_t mxGetNumberOfElements(const mxArray* array);
// Rows, and the product of the dimensions after the first (as both hosts count columns).
std::size_t mxGetM(const mxArray* array);
std::size_t mxGetN(const mxArray* array);
// The real part of the first element as a double, converted from any numeric, logical or char
// class; of a sparse array, its first stored value (0 when it stores none). Both hosts refuse an
// empty array, a cell and a struct (MATLAB's result is undefined, Octave raises): misuse here.
double mxGetScalar(const mxArray* array);
// The value of field fieldName of element index (0-based) of a struct: NULL when the field is
// unset or the struct has no such field, as on both hosts. Of an array that is not a struct,
// Octave raises "<class>: invalid type for mxArray::get_field_by_number" (no identifier) and
// MATLAB returns NULL (standin_host.h, HostFlavour). An index past the last element gives NULL on
// MATLAB but is read unchecked by Octave: misuse here, and NULL.
mxArray* mxGetField(const mxArray* array, mwIndex index, const char* fieldName);
// Copies a char array into buffer as a C string and returns 0, or returns 1 when the array is not
// char or does not fit. What a failure leaves in buffer depends on the host (standin_host.h,
// HostFlavour): Octave writes nothing at all, MATLAB as much as fits, NUL-terminated. A caller
// may read buffer only after a 0.
int mxGetString(const mxArray* array, char* buffer, mwSize bufferLength);

// MATLAB's check for a pending Ctrl-C, polled by long computations (Octave has its own; see the
// gateways). The test side raises one with standin::requestInterrupt.
bool utIsInterruptPending(void);

// The class tests and mxGetClassName dereference the array on both hosts: NULL or a freed array
// crashes them (misuse here; the tests answer false, the name "unknown").
bool mxIsDouble(const mxArray* array);
bool mxIsComplex(const mxArray* array);
bool mxIsSparse(const mxArray* array);
bool mxIsChar(const mxArray* array);
bool mxIsLogical(const mxArray* array);
// Double, single and integer classes (not logical or char), as the hosts' isnumeric.
bool mxIsNumeric(const mxArray* array);
bool mxIsStruct(const mxArray* array);
const char* mxGetClassName(const mxArray* array);

}  // extern "C"

#endif
