// The test side of the stand-in host: arrays of every class a caller can pass, a call wrapper that
// runs mexFunction the way a host does and catches its errors, tracking of live arrays, checks of
// how the module used the host, and fault injection for host allocations.
//
// Host errors leave mexFunction by longjmp, so any C++ object the module still held when it raised
// is never destroyed; a leak sanitizer, or a count of live heap blocks around the call, shows it.
//
// Not thread-safe: one call at a time, like a host's interpreter thread.
#ifndef PANELBRK_STANDIN_HOST_STANDIN_HOST_H
#define PANELBRK_STANDIN_HOST_STANDIN_HOST_H

#include <cstddef>
#include <string>
#include <vector>

#include "mex.h"

namespace standin {

enum class ArrayClass {
    Double, Single,
    Int8, Uint8, Int16, Uint16, Int32, Uint32, Int64, Uint64,
    Logical, Char, Cell, Struct
};

// Arrays made by the caller (a test or fuzz target), the way a host makes a function's inputs.
// They are not host allocations of the call and never fail. dims needs at least two entries.
mxArray* createArray(ArrayClass arrayClass, const std::vector<mwSize>& dims, bool complex = false);
// Real double array holding values (column-major); values.size() must equal the element count.
mxArray* createDouble(const std::vector<mwSize>& dims, const std::vector<double>& values);
mxArray* createMatrix(mwSize rows, mwSize cols, const std::vector<double>& values);
mxArray* createScalar(double value);
// 1 x n char array holding text (ASCII), and a logical scalar.
mxArray* createString(const std::string& text);
mxArray* createLogicalScalar(bool value);
// Sparse double (or logical) rows x cols matrix with room for nonzeros entries, all zero.
mxArray* createSparse(mwSize rows, mwSize cols, mwSize nonzeros,
                      ArrayClass arrayClass = ArrayClass::Double, bool complex = false);
// Sparse double rows x cols matrix holding the non-zero entries of the dense column-major values
// (as sparse(...) makes it); nzmax is the count of them plus extraRoom (at least one).
mxArray* createSparseMatrix(mwSize rows, mwSize cols, const std::vector<double>& values,
                            mwSize extraRoom = 0);
// A struct array of dims with the fields named (as a host allows: 1 to 63 letters, digits or
// underscores, starting with a letter; no name twice), all unset; setField fills one field of
// one element (0-based) with a caller-made value, which the struct then owns.
mxArray* createStruct(const std::vector<mwSize>& dims, const std::vector<std::string>& names);
void setField(mxArray* array, std::size_t element, const std::string& name, mxArray* value);
// An array with the given dims but no element storage, for dims whose element count would not
// fit in memory. Asking for its data returns NULL and counts as misuse.
mxArray* createWithoutStorage(ArrayClass arrayClass, const std::vector<mwSize>& dims,
                              bool complex = false);
void destroyArray(mxArray* array);

std::vector<mwSize> dimensions(const mxArray* array);
// Real part of a real or complex double array with storage.
std::vector<double> doubleValues(const mxArray* array);
bool isLogical(const mxArray* array);
std::vector<bool> logicalValues(const mxArray* array);
// Text of a char array; empty for any other class.
std::string stringValue(const mxArray* array);
// Field names of a struct, and the value of a field of its first element (NULL when unset or
// when there is no such field).
std::vector<std::string> fieldNames(const mxArray* array);
const mxArray* fieldValue(const mxArray* array, const std::string& name);
// Everything the array holds (class, flags, dims, every stored byte), to check it did not change.
std::vector<unsigned char> snapshot(const mxArray* array);

// Arrays currently alive, made by the caller or by the module.
std::size_t liveArrayCount();

// Misuse of the host by the module: data asked of an array without storage or of a class that
// has no double data, destroying an array the module does not own, a bad pointer. Such a call
// would corrupt or crash a real host.
std::size_t hostMisuseCount();
std::string lastHostMisuse();

struct Warning {
    std::string identifier, message;
};

struct CallOutcome {
    bool raised = false;           // the call ended in a host error
    std::string identifier;        // of that error
    std::string message;
    std::vector<Warning> warnings;  // shown during the call, in order (not those turned off)
    // max(nlhs, 1) slots as the call left them; the caller owns the arrays in them. All NULL
    // after a raised error.
    std::vector<mxArray*> outputs;
    // Arrays the module created and neither freed nor returned, freed by the host at the end of
    // the call (on an error, outputs included): allowed by hosts, but a tidy module leaves none.
    std::size_t arraysReclaimed = 0;
    std::size_t hostAllocations = 0;  // arrays the module asked the host for during the call
};

// Calls mexFunction with nrhs inputs and nlhs requested outputs. If nlhs >= 1 and the call
// returns without filling outputs[0..nlhs-1], that is a host error "MATLAB:unassignedOutputs".
CallOutcome callMexFunction(int nlhs, int nrhs, const mxArray* const* prhs);
void destroyOutputs(CallOutcome& outcome);

// Functions run just before mexFunction starts and just after it ends (returned or raised), so
// that a test can instrument the module's own work and not the wrapper's; NULL for none.
void setEntryHooks(void (*enter)(), void (*leave)());

// What mexWarnMsgIdAndTxt does with a warning identifier, as warning('on' | 'off' | 'error', id)
// sets it in the host; every identifier starts on. Set between calls.
enum class WarningMode { on, off, error };
void setWarningMode(const std::string& identifier, WarningMode mode);
void resetWarningModes();

// The hosts differ where the module misuses a call or meets a limit; the stand-in plays one of
// them at a time. mxGetString with an array that is not char or a buffer too small returns 1:
// Octave writes nothing into the buffer; MATLAB truncates a char array to what fits,
// NUL-terminated (with a buffer of length 0 it writes nothing and returns 0). mxGetField of an
// array that is not a struct: Octave raises a host error, MATLAB returns NULL. Octave is the
// default, since a module that reads the buffer after a failure reads stale bytes there, and one
// that takes any array for a struct is stopped there.
enum class HostFlavour { octave, matlab };
void setHostFlavour(HostFlavour flavour);
HostFlavour hostFlavour();

// Ctrl-C during a call: utIsInterruptPending returns true from its n-th call of each later call
// on (counting from 1); 0 turns this off. As on MATLAB, the interrupt stays pending for the rest
// of the call once raised. interruptPolls() tells how often the last call polled.
void requestInterrupt(std::size_t n);
std::size_t interruptPolls();

// The n-th host allocation of each later call (counting from 1) fails with the host's
// out-of-memory error "MATLAB:nomem"; 0 turns this off. A single array larger than
// maxHostArrayBytes fails the same way, and so does one that would take the module's arrays of
// the call past the memory the process may take (panelbrk::availableMemoryBytes() as the call
// starts, which PANELBRK_MEMORY_BUDGET lowers): the size a real host refuses, or is killed for.
void failHostAllocation(std::size_t n);
const std::size_t maxHostArrayBytes = std::size_t(1) << 30;

}  // namespace standin

#endif
