// Stand-in host: the MEX operations of mex.h and the test side of standin_host.h.
#include "standin_host.h"

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string_view>

#include "numerics/memory_budget.h"

// Plays a MEX host within one process, so that test code can run a module's mexFunction and see
// what it returned, raised, warned about or left behind. Arrays are heap objects listed in a
// registry, and handles are looked up there before the MEX operations read them. callMexFunction
// resets the call state, enters the module under setjmp and then sorts its arrays into outputs and
// leftovers; a host error raised in between jumps straight back to it. A module's wrong use of a
// handle is recorded as misuse and answered with a neutral value, while a mistake on the test side
// aborts. The state lives in plain statics without locks, so calls cannot nest or run in parallel.
struct mxArray {
    standin::ArrayClass arrayClass = standin::ArrayClass::Double;
    bool complex = false;
    bool sparse = false;
    // False for arrays whose dimensions are only claimed. Their element vectors stay empty, so the
    // data accessors test this flag before they hand out a pointer.
    bool hasStorage = true;
    // Decides who may change or free the array: the module's set, resize and destroy operations
    // refuse an array without it. It is cleared when the array is handed to the caller as an
    // output.
    bool ownedByModule = false;       // created by the module during the current call
    std::vector<mwSize> dims;         // at least two entries
    std::vector<double> real, imag;   // double class: elements, or a sparse matrix's nonzeros
    std::vector<unsigned char> bytes; // other classes: raw element storage
    // With nzmax 3 and 2 columns it has 6 entries: 0 to 2 are the row indices, 3 to 5 the column
    // starts. The last entry is therefore the number of values stored.
    std::vector<mwIndex> sparseIndex; // sparse row indices (nzmax) then column starts (cols + 1)
    std::vector<std::string> fieldNames;  // struct class
    // With 2 fields, field 1 of element 3 is at 3 * 2 + 1 = 7. A null entry is an unset field.
    std::vector<mxArray*> fields;         // struct: element e, field f at e * fieldCount + f
    bool insideStruct = false;            // a struct's field: freed with the struct
    // Kept so that destroyArray can give back the amount that createForModule charged. It stays 0
    // for arrays made by the test side.
    std::size_t hostBytes = 0;            // made by the module: its share of the memory budget
};

namespace standin {
namespace {

// Holds addresses only, so asking whether a handle is alive never reads the memory behind it. That
// is what makes the question answerable for an array that has been freed.
std::set<const mxArray*>& registry() {
    static std::set<const mxArray*> arrays;
    return arrays;
}

// Runs on over calls, as nothing here sets it back to zero. A test has to compare the counts
// before and after the call it looks at.
std::size_t g_misuseCount = 0;
std::string g_lastMisuse;

// Only notes the misuse and returns, so each caller must then leave its operation with a harmless
// result. Only the latest text is kept.
void recordMisuse(const char* what) {
    ++g_misuseCount;
    g_lastMisuse = what;
}

bool isLive(const mxArray* array) { return array != nullptr && registry().count(array) != 0; }

// A warning shown during the call, kept in fixed storage so that showing it allocates nothing.
struct ShownWarning {
    char identifier[128];
    char message[2048];
};
// A further warning in the same call is recorded as misuse and dropped.
const std::size_t kMaxWarningsPerCall = 16;

// State of the call in progress. Plain data only: a host error jumps out of mexFunction.
struct ActiveCall {
    // Guards what makes sense only during a call: creating module arrays, raising, warning and
    // polling for interrupts abort without it.
    bool active = false;
    // Filled by runEntryPoint and usable only while that frame is still running. This is why
    // raiseHostError checks active before it jumps.
    std::jmp_buf jump;
    char identifier[128];
    char message[2048];
    // Counts the attempts, failed ones included, so the first allocation of a call is number 1
    // when compared with g_failingAllocation.
    std::size_t hostAllocations = 0;
    std::size_t interruptPolls = 0;
    ShownWarning warnings[kMaxWarningsPerCall];
    std::size_t warningCount = 0;
    // The memory the process may take (availableMemoryBytes() as the call starts) and what the
    // module's live arrays hold of it.
    std::uint64_t memoryBudget = 0;
    // Grows in createForModule and shrinks in destroyArray while the call is active. It starts
    // again from 0 with each call.
    std::uint64_t bytesHeld = 0;
};
// Static storage keeps its contents defined across the longjmp, which would not hold for locals
// that were changed after setjmp.
ActiveCall g_call;

// A transparent comparison, so that looking up a warning during a call allocates nothing.
std::map<std::string, WarningMode, std::less<>>& warningModes() {
    static std::map<std::string, WarningMode, std::less<>> modes;
    return modes;
}
// 1-based number of the allocation to fail within a call, 0 for none. It stays set for later calls
// until failHostAllocation changes it.
std::size_t g_failingAllocation = 0;
HostFlavour g_flavour = HostFlavour::octave;
// Number of the poll from which an interrupt is reported, 0 for never. Like the failing
// allocation, it holds for every call until it is set again.
std::size_t g_interruptAtPoll = 0;
void (*g_enterHook)() = nullptr;
void (*g_leaveHook)() = nullptr;

// Copies both texts into g_call before jumping, because the message usually sits in a stack frame
// that the jump abandons. Destructors of the frames left behind do not run, so a caller must hold
// no object that needs one. Without an active call there is nowhere to jump to, hence the abort.
[[noreturn]] void raiseHostError(const char* identifier, const char* message) {
    if (!g_call.active) {
        std::fprintf(stderr, "stand-in host: error outside a call: %s: %s\n", identifier, message);
        std::abort();
    }
    // The text goes through "%s" because it is already formatted: a percent sign in it must not be
    // read as a conversion again. Texts that are too long are cut to the buffer.
    std::snprintf(g_call.identifier, sizeof g_call.identifier, "%s", identifier);
    std::snprintf(g_call.message, sizeof g_call.message, "%s", message);
    std::longjmp(g_call.jump, 1);
}

// Bytes per element in the raw storage. Cells and structs give 0, so their byte vector stays
// empty, and code that divides by this size has to raise it to 1 first.
std::size_t elementSize(ArrayClass arrayClass) {
    switch (arrayClass) {
    case ArrayClass::Double: case ArrayClass::Int64: case ArrayClass::Uint64: return 8;
    case ArrayClass::Single: case ArrayClass::Int32: case ArrayClass::Uint32: return 4;
    case ArrayClass::Int16: case ArrayClass::Uint16: case ArrayClass::Char: return 2;
    case ArrayClass::Int8: case ArrayClass::Uint8: case ArrayClass::Logical: return 1;
    case ArrayClass::Cell: case ArrayClass::Struct: return 0;  // elements are empty
    }
    return 0;
}

// Element count, or false when it does not fit in size_t. Allocates nothing, since it also
// runs where a host allocation may be made to fail.
bool elementCount(const mwSize* dims, std::size_t dimCount, std::size_t& count) {
    count = 1;
    for (std::size_t i = 0; i < dimCount; ++i) {
        // Tests by division before multiplying, so the product itself never wraps. With a 64-bit
        // size_t, 2^40 by 2^30 fails because 2^40 exceeds SIZE_MAX / 2^30. A zero dimension skips
        // the division and makes the count 0, after which any later dimension passes. After a
        // false result count holds only a partial product.
        if (dims[i] != 0 && count > SIZE_MAX / dims[i]) return false;
        count *= dims[i];
    }
    return true;
}

// Ensures that every array made by the test side has a row and a column dimension, which mxGetM
// and mxSetN read without looking at the size of dims.
std::vector<mwSize> checkedDims(const std::vector<mwSize>& dims) {
    if (dims.size() < 2) {
        std::fprintf(stderr, "stand-in host: an array needs at least two dimensions\n");
        std::abort();
    }
    return dims;
}

mxArray* track(mxArray* array) {
    registry().insert(array);
    return array;
}

// A zero-filled array made by the module during a call: a host allocation, which fails with the
// host's error when it is the one chosen to fail or the array is too large. A struct gets the
// fields named, all unset.
mxArray* createForModule(ArrayClass arrayClass, const mwSize* dims, std::size_t dimCount,
                         bool complex, int fieldCount = 0, const char** fieldNames = nullptr) {
    if (!g_call.active) {
        std::fprintf(stderr, "stand-in host: an array created outside a call\n");
        std::abort();
    }
    // Counted before any check, so an allocation that fails still takes its number and the
    // numbering of later ones does not depend on the outcome.
    ++g_call.hostAllocations;
    std::size_t count = 0;
    // A complex double takes 16 bytes, a real one 8. Struct elements have size 0 and are charged
    // as 1 byte, which also keeps the division below from dividing by zero.
    const std::size_t perElement =
        arrayClass == ArrayClass::Double ? sizeof(double) * (complex ? 2 : 1)
                                         : std::max<std::size_t>(elementSize(arrayClass), 1);
    // Comparing with the limit divided by the element size shows that count * perElement cannot
    // overflow before it is computed. For a 1000 x 1000 complex matrix the product is 16,000,000
    // bytes. If this test fails, the product may be meaningless, but then nothing uses it.
    bool fits = elementCount(dims, dimCount, count) && count <= maxHostArrayBytes / perElement;
    // A host fails an array that the memory left cannot hold, as a real one does where it can
    // tell (MATLAB's array size limit, Octave's failed new) rather than be killed by the kernel.
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * perElement;
    if (fits && g_call.bytesHeld + bytes > g_call.memoryBudget) fits = false;
    // The requested failure takes the same path as a real shortage, so the module sees no
    // difference between them.
    if (g_failingAllocation != 0 && g_call.hostAllocations == g_failingAllocation) fits = false;
    mxArray* array = nullptr;
    if (fits) {
        try {
            array = new mxArray;
            array->arrayClass = arrayClass;
            array->dims.assign(dims, dims + dimCount);
            array->complex = complex;
            if (arrayClass == ArrayClass::Double) {
                array->real.assign(count, 0.0);
                if (complex) array->imag.assign(count, 0.0);
            } else {
                array->bytes.assign(count * elementSize(arrayClass), 0);
            }
            for (int f = 0; f < fieldCount; ++f) array->fieldNames.emplace_back(fieldNames[f]);
            array->fields.assign(count * static_cast<std::size_t>(fieldCount), nullptr);
            array->ownedByModule = true;
            array->hostBytes = static_cast<std::size_t>(bytes);
            // Comes after all the other steps that can throw. If one of them or the insertion
            // itself runs out of memory, the array is in no registry and has not been charged, so
            // deleting it undoes everything.
            registry().insert(array);
            g_call.bytesHeld += bytes;
        } catch (const std::bad_alloc&) {
            // The pointer is still null when the allocation of the mxArray itself threw; delete
            // accepts that.
            delete array;
            array = nullptr;
        }
    }
    // Raised outside the handler, so the exception is finished before the jump.
    if (array == nullptr) raiseHostError("MATLAB:nomem", "Out of memory.");
    // Reached only with a complete array, because a failure has already left by the jump. The
    // mxCreate functions rely on this and use the result without a null check.
    return array;
}

}  // namespace

// The test side's way to make arrays: it neither counts as a host allocation nor draws on the
// budget, and it works outside a call. ownedByModule stays false, so a module that destroys such
// an input or returns it as its output is recorded as misusing it.
mxArray* createArray(ArrayClass arrayClass, const std::vector<mwSize>& dims, bool complex) {
    auto* array = new mxArray;
    array->arrayClass = arrayClass;
    array->complex = complex;
    array->dims = checkedDims(dims);
    std::size_t count = 0;
    if (!elementCount(dims.data(), dims.size(), count)) {
        std::fprintf(stderr, "stand-in host: dims too large for storage; use createWithoutStorage\n");
        std::abort();
    }
    if (arrayClass == ArrayClass::Double) {
        array->real.assign(count, 0.0);
        if (complex) array->imag.assign(count, 0.0);
    } else {
        // Classes other than double have no separate imaginary vector, so a complex array gets
        // twice the bytes in the same storage.
        array->bytes.assign(count * elementSize(arrayClass) * (complex ? 2 : 1), 0);
    }
    return track(array);
}

// Needs exactly one value per element and aborts otherwise, so a wrong test table is noticed here
// and not inside the module.
mxArray* createDouble(const std::vector<mwSize>& dims, const std::vector<double>& values) {
    mxArray* array = createArray(ArrayClass::Double, dims);
    if (values.size() != array->real.size()) {
        std::fprintf(stderr, "stand-in host: %zu values for %zu elements\n", values.size(),
                     array->real.size());
        std::abort();
    }
    array->real = values;
    return array;
}

mxArray* createMatrix(mwSize rows, mwSize cols, const std::vector<double>& values) {
    return createDouble({rows, cols}, values);
}

mxArray* createScalar(double value) { return createDouble({1, 1}, {value}); }

// Returns a matrix with room but no entries: the column starts are all 0, and the caller fills in
// values, rows and starts.
mxArray* createSparse(mwSize rows, mwSize cols, mwSize nonzeros, ArrayClass arrayClass,
                      bool complex) {
    auto* array = new mxArray;
    array->arrayClass = arrayClass;
    array->complex = complex;
    array->sparse = true;
    array->dims = {rows, cols};
    if (nonzeros == 0) nonzeros = 1;  // hosts keep room for at least one entry
    if (arrayClass == ArrayClass::Double) {
        array->real.assign(nonzeros, 0.0);
        if (complex) array->imag.assign(nonzeros, 0.0);
    } else {
        array->bytes.assign(nonzeros * elementSize(arrayClass), 0);
    }
    // Uses the count after it was raised to at least 1. nzmaxOf and mxGetJc work out where the
    // column starts begin from these sizes, so the vectors must be sized from the same number.
    array->sparseIndex.assign(nonzeros + cols + 1, 0);
    return track(array);
}

// Builds the sparse form of a full column-major table, which must hold rows * cols values. The
// table {5, 0, 0, 7} for 2 x 2 without extra room gives the values {5, 7}, the rows {0, 1} and the
// column starts {0, 1, 2}.
mxArray* createSparseMatrix(mwSize rows, mwSize cols, const std::vector<double>& values,
                            mwSize extraRoom) {
    mwSize count = 0;
    // A NaN compares unequal to 0 and is therefore counted and stored, here as in the loop below.
    // Both tests must agree, or the storage would not match the entries written.
    for (double v : values) count += v != 0.0;
    mxArray* array = createSparse(rows, cols, count + extraRoom);
    // Read back from the array, since createSparse makes room for one entry even when count +
    // extraRoom is 0. The column starts lie behind that room.
    const mwSize nzmax = array->real.size();
    mwSize at = 0;
    for (mwSize c = 0; c < cols; ++c) {
        array->sparseIndex[nzmax + c] = at;
        for (mwSize r = 0; r < rows; ++r) {
            const double v = values[r + rows * c];
            if (v == 0.0) continue;
            array->real[at] = v;
            array->sparseIndex[at] = r;
            ++at;
        }
    }
    // Closes the last column. mxGetScalar also reads this entry to tell whether the matrix stores
    // anything.
    array->sparseIndex[nzmax + cols] = at;
    return array;
}

mxArray* createStruct(const std::vector<mwSize>& dims, const std::vector<std::string>& names) {
    for (std::size_t f = 0; f < names.size(); ++f) {
        const std::string& name = names[f];
        // A valid name has 1 to 63 characters, starts with a letter and goes on with letters,
        // digits or underscores. The casts to unsigned char are needed because the character tests
        // are undefined for negative values.
        bool valid = !name.empty() && name.size() <= 63 && std::isalpha(static_cast<unsigned char>(name[0]));
        for (char c : name) valid = valid && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
        // Searches only the names before f, so finding nothing means reaching names.begin() + f.
        // Any other position is an earlier duplicate.
        if (!valid || std::find(names.begin(), names.begin() + f, name) != names.begin() + f) {
            std::fprintf(stderr, "stand-in host: no host makes a struct field named '%s'\n", name.c_str());
            std::abort();
        }
    }
    mxArray* array = createArray(ArrayClass::Struct, dims);
    std::size_t count = 0;
    elementCount(dims.data(), dims.size(), count);  // createArray checked that it fits
    array->fieldNames = names;
    array->fields.assign(count * names.size(), nullptr);
    return array;
}

void setField(mxArray* array, std::size_t element, const std::string& name, mxArray* value) {
    const auto f = std::find(array->fieldNames.begin(), array->fieldNames.end(), name);
    // Computed before the checks: an unknown name yields a slot that belongs to no field, and the
    // condition below rejects it before it is used.
    const std::size_t slot = element * array->fieldNames.size() +
                             static_cast<std::size_t>(f - array->fieldNames.begin());
    // Refusing a value that already sits in a struct gives each array at most one parent, so the
    // recursive destroyArray frees it once.
    if (array->arrayClass != ArrayClass::Struct || f == array->fieldNames.end() ||
        slot >= array->fields.size() || !isLive(value) || value->insideStruct || value->ownedByModule) {
        std::fprintf(stderr, "stand-in host: setField '%s' of element %zu\n", name.c_str(), element);
        std::abort();
    }
    // Setting a field again frees the old value, so the caller must not keep a pointer to it. For
    // an unset field the argument is null and nothing happens.
    destroyArray(array->fields[slot]);
    array->fields[slot] = value;
    value->insideStruct = true;
}

// Makes an array that claims its dimensions without holding elements, so a test can pass sizes
// that no memory could hold. The element count is deliberately not checked here, and may even
// exceed size_t.
mxArray* createWithoutStorage(ArrayClass arrayClass, const std::vector<mwSize>& dims,
                              bool complex) {
    auto* array = new mxArray;
    array->arrayClass = arrayClass;
    array->complex = complex;
    array->hasStorage = false;
    array->dims = checkedDims(dims);
    return track(array);
}

// Frees the fields of a struct before the struct, recursively. Aborts when the handle is not
// registered, so a second destruction stops here and does not touch freed memory.
void destroyArray(mxArray* array) {
    if (array == nullptr) return;
    if (!isLive(array)) {
        std::fprintf(stderr, "stand-in host: destroying an array that is not alive\n");
        std::abort();
    }
    for (mxArray* field : array->fields) destroyArray(field);
    // The clamp keeps the unsigned total from wrapping below zero: an array charged 800 bytes in
    // an earlier call takes off only 100 if the present call holds 100. Outside a call nothing is
    // adjusted, as the next call starts from 0 anyway.
    if (g_call.active) g_call.bytesHeld -= std::min<std::uint64_t>(array->hostBytes, g_call.bytesHeld);
    registry().erase(array);
    delete array;
}

mxArray* createString(const std::string& text) {
    mxArray* array = createArray(ArrayClass::Char, {1, text.size()});
    // Two bytes per character, as MATLAB stores them.
    for (std::size_t i = 0; i < text.size(); ++i) {
        array->bytes[2 * i] = static_cast<unsigned char>(text[i]);
        array->bytes[2 * i + 1] = 0;
    }
    return array;
}

mxArray* createLogicalScalar(bool value) {
    mxArray* array = createArray(ArrayClass::Logical, {1, 1});
    array->bytes[0] = value ? 1 : 0;
    return array;
}

std::vector<mwSize> dimensions(const mxArray* array) { return array->dims; }

// For a sparse matrix these are the nzmax stored values, unused room included, and not the full
// matrix.
std::vector<double> doubleValues(const mxArray* array) { return array->real; }

bool isLogical(const mxArray* array) { return array->arrayClass == ArrayClass::Logical; }

std::vector<bool> logicalValues(const mxArray* array) {
    std::vector<bool> out;
    if (array->arrayClass != ArrayClass::Logical) return out;
    for (unsigned char b : array->bytes) out.push_back(b != 0);
    return out;
}

// Takes the low byte of each two-byte character, which undoes what createString and mxCreateString
// write. An array that is not char gives an empty string.
std::string stringValue(const mxArray* array) {
    std::string out;
    if (array->arrayClass != ArrayClass::Char) return out;
    for (std::size_t i = 0; i + 1 < array->bytes.size(); i += 2)
        out.push_back(static_cast<char>(array->bytes[i]));
    return out;
}

std::vector<std::string> fieldNames(const mxArray* array) { return array->fieldNames; }

// Looks only at element 0, whose fields occupy the first slots. The size test covers a struct that
// has field names but no elements. A null result can mean an unset field or an unknown name.
const mxArray* fieldValue(const mxArray* array, const std::string& name) {
    for (std::size_t f = 0; f < array->fieldNames.size(); ++f) {
        if (array->fieldNames[f] == name && f < array->fields.size()) return array->fields[f];
    }
    return nullptr;
}

// Flattens an array, with its fields, into bytes, so that two snapshots can show whether a call
// changed an input. Comparing bytes makes a NaN equal to itself and tells 0 from -0, which
// comparing doubles would not. Ownership flags are left out.
std::vector<unsigned char> snapshot(const mxArray* array) {
    std::vector<unsigned char> out;
    // resize and memcpy rather than insert, which gcc 12 wrongly reports as an overflow.
    auto append = [&out](const void* data, std::size_t size) {
        if (size == 0) return;  // data() of an empty vector may be null
        const std::size_t at = out.size();
        out.resize(at + size);
        std::memcpy(out.data() + at, data, size);
    };
    const unsigned char flags[4] = {static_cast<unsigned char>(array->arrayClass), array->complex,
                                    array->sparse, array->hasStorage};
    append(flags, sizeof flags);
    append(array->dims.data(), array->dims.size() * sizeof(mwSize));
    append(array->real.data(), array->real.size() * sizeof(double));
    append(array->imag.data(), array->imag.size() * sizeof(double));
    append(array->bytes.data(), array->bytes.size());
    append(array->sparseIndex.data(), array->sparseIndex.size() * sizeof(mwIndex));
    // The terminating zero is included so that the names "ab", "c" and "a", "bc" give different
    // bytes.
    for (const std::string& name : array->fieldNames) append(name.c_str(), name.size() + 1);
    for (const mxArray* field : array->fields) {
        const std::vector<unsigned char> inner =
            field != nullptr ? snapshot(field) : std::vector<unsigned char>();
        append(inner.data(), inner.size());
    }
    return out;
}

// Arrays held as struct fields are counted too, since each is registered separately.
std::size_t liveArrayCount() { return registry().size(); }

std::size_t hostMisuseCount() { return g_misuseCount; }
std::string lastHostMisuse() { return g_lastMisuse; }

void failHostAllocation(std::size_t n) { g_failingAllocation = n; }

void setHostFlavour(HostFlavour flavour) { g_flavour = flavour; }
HostFlavour hostFlavour() { return g_flavour; }

void requestInterrupt(std::size_t n) { g_interruptAtPoll = n; }
// Still holds the count of the last call after it has ended; it goes back to 0 only when the next
// call starts.
std::size_t interruptPolls() { return g_call.interruptPolls; }

void setWarningMode(const std::string& identifier, WarningMode mode) {
    if (g_call.active) {
        std::fprintf(stderr, "stand-in host: warning modes are set between calls\n");
        std::abort();
    }
    warningModes()[identifier] = mode;
}

void resetWarningModes() { warningModes().clear(); }

void setEntryHooks(void (*enter)(), void (*leave)()) {
    g_enterHook = enter;
    g_leaveHook = leave;
}

namespace {

// Runs the entry point and tells whether it raised. Nothing here has a destructor: a host error
// comes back into this frame by longjmp.
bool runEntryPoint(int nlhs, mxArray** plhs, int nrhs, const mxArray** prhs) {
    // setjmp returns 0 when first reached and 1 when raiseHostError jumps back, so the first line
    // serves both the start and the raised end. The output slots lie in the caller's vector, not
    // in this frame, and keep what the module had assigned before the error.
    if (setjmp(g_call.jump) != 0) return true;
    mexFunction(nlhs, plhs, nrhs, prhs);
    return false;
}

// Frees what the module created and did not hand back; returns how many.
std::size_t reclaimModuleArrays(const std::vector<mxArray*>& keep) {
    // Collected first and destroyed afterwards, because destroyArray erases from the registry and
    // would invalidate the loop over it.
    std::vector<mxArray*> reclaim;
    for (const mxArray* array : registry()) {
        auto* a = const_cast<mxArray*>(array);
        // A field goes with the struct that holds it. Listing it as well would destroy it twice,
        // or tear it out of a struct that is being returned.
        if (!a->ownedByModule || a->insideStruct) continue;
        bool kept = false;
        for (mxArray* k : keep) kept = kept || k == a;
        if (kept) {
            a->ownedByModule = false;  // now the caller's
        } else {
            reclaim.push_back(a);
        }
    }
    for (mxArray* a : reclaim) destroyArray(a);
    return reclaim.size();
}

}  // namespace

// Runs one complete call. Errors raised by the module come back in the outcome, and the outputs of
// a successful call belong to the caller, who frees them with destroyOutputs.
CallOutcome callMexFunction(int nlhs, int nrhs, const mxArray* const* prhs) {
    if (g_call.active) {
        std::fprintf(stderr, "stand-in host: nested call\n");
        std::abort();
    }
    CallOutcome outcome;
    // There is always one slot, because a MEX function may assign plhs[0] even when it is called
    // with nlhs = 0.
    outcome.outputs.assign(nlhs > 1 ? nlhs : 1, nullptr);
    std::vector<const mxArray*> inputs(prhs, prhs + (nrhs > 0 ? nrhs : 0));
    inputs.push_back(nullptr);  // never read; keeps data() valid for nrhs = 0

    g_call.active = true;
    g_call.hostAllocations = 0;
    g_call.interruptPolls = 0;
    g_call.identifier[0] = '\0';
    g_call.message[0] = '\0';
    g_call.warningCount = 0;
    // Measured once, before the module runs, so what the module allocates by other means during
    // the call does not change the limit.
    g_call.memoryBudget = panelbrk::availableMemoryBytes();
    g_call.bytesHeld = 0;
    if (g_enterHook != nullptr) g_enterHook();
    outcome.raised = runEntryPoint(nlhs, outcome.outputs.data(), nrhs, inputs.data());
    // Runs after a raised error as well, since runEntryPoint returns normally in both cases. Both
    // hooks run while the call still counts as active.
    if (g_leaveHook != nullptr) g_leaveHook();
    g_call.active = false;

    // Every requested output must be assigned; with nlhs = 0 an empty slot is no error. The texts
    // are written directly because the module has already returned and there is no frame left to
    // jump to.
    if (!outcome.raised) {
        for (int i = 0; i < nlhs; ++i) {
            if (outcome.outputs[i] == nullptr) {
                outcome.raised = true;
                std::snprintf(g_call.identifier, sizeof g_call.identifier,
                              "MATLAB:unassignedOutputs");
                std::snprintf(g_call.message, sizeof g_call.message,
                              "One or more output arguments not assigned during call.");
                break;
            }
        }
    }
    for (mxArray* output : outcome.outputs) {
        // The registry is asked first, so the flag is never read from an array the module has
        // already freed. Slots filled before an error are checked too.
        if (output != nullptr && (!isLive(output) || !output->ownedByModule)) {
            recordMisuse("an output slot holds an array the module did not create");
        }
    }
    // After an error no output survives: whatever the module made is freed, including outputs
    // already assigned, and the slots are cleared so that they do not point to freed arrays.
    if (outcome.raised) {
        outcome.identifier = g_call.identifier;
        outcome.message = g_call.message;
        outcome.arraysReclaimed = reclaimModuleArrays({});
        outcome.outputs.assign(outcome.outputs.size(), nullptr);
    } else {
        // Here the count is what the module left undestroyed. A struct counts once, whatever its
        // fields hold.
        outcome.arraysReclaimed = reclaimModuleArrays(outcome.outputs);
    }
    outcome.hostAllocations = g_call.hostAllocations;
    // Turned into strings only now, when allocating can no longer disturb the module's run.
    // Warnings shown before an error are reported too.
    for (std::size_t i = 0; i < g_call.warningCount; ++i) {
        outcome.warnings.push_back({g_call.warnings[i].identifier, g_call.warnings[i].message});
    }
    return outcome;
}

void destroyOutputs(CallOutcome& outcome) {
    for (mxArray*& output : outcome.outputs) {
        // The check also handles an array that sits in two slots: it is destroyed at the first and
        // no longer alive at the second.
        if (isLive(output)) destroyArray(output);
        output = nullptr;
    }
}

}  // namespace standin

using standin::ArrayClass;

extern "C" {

// Formats into this frame's own buffer, which raiseHostError copies before it leaves. va_end must
// come before that call, since nothing after it runs.
void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...) {
    char message[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    standin::raiseHostError(identifier != nullptr ? identifier : "", message);
}

void mexWarnMsgIdAndTxt(const char* identifier, const char* format, ...) {
    using namespace standin;
    if (!g_call.active) {
        std::fprintf(stderr, "stand-in host: mexWarnMsgIdAndTxt outside a call\n");
        std::abort();
    }
    // Hosts take only identifiers of the form component:mnemonic.
    if (identifier == nullptr || std::strchr(identifier, ':') == nullptr) {
        recordMisuse("mexWarnMsgIdAndTxt without a component:mnemonic identifier");
        return;
    }
    char message[sizeof g_call.message];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    const auto mode = warningModes().find(std::string_view(identifier));
    // Comes before the count is touched, so a warning that is turned off takes no slot, however
    // often it is given.
    if (mode != warningModes().end() && mode->second == WarningMode::off) return;
    if (mode != warningModes().end() && mode->second == WarningMode::error) {
        // Does not return: the module is left at this point just as by mexErrMsgIdAndTxt.
        raiseHostError(identifier, message);
    }
    if (g_call.warningCount == kMaxWarningsPerCall) {
        recordMisuse("more warnings in one call than a user could read");
        return;
    }
    ShownWarning& shown = g_call.warnings[g_call.warningCount++];
    std::snprintf(shown.identifier, sizeof shown.identifier, "%s", identifier);
    std::snprintf(shown.message, sizeof shown.message, "%s", message);
}

mxArray* mxCreateDoubleMatrix(mwSize rows, mwSize cols, mxComplexity complexity) {
    const mwSize dims[2] = {rows, cols};
    return standin::createForModule(ArrayClass::Double, dims, 2, complexity == mxCOMPLEX);
}

mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID classid,
                              mxComplexity complexity) {
    if (classid != mxDOUBLE_CLASS && classid != mxLOGICAL_CLASS) {
        std::fprintf(stderr, "stand-in host: mxCreateNumericArray supports double and logical\n");
        std::abort();
    }
    // Hosts give every array at least two dimensions.
    const mwSize padded[2] = {ndim > 0 ? dims[0] : 1, ndim > 1 ? dims[1] : 1};
    return standin::createForModule(
        classid == mxDOUBLE_CLASS ? ArrayClass::Double : ArrayClass::Logical,
        ndim >= 2 ? dims : padded, ndim >= 2 ? ndim : 2, complexity == mxCOMPLEX);
}

mxArray* mxCreateDoubleScalar(double value) {
    mxArray* array = mxCreateDoubleMatrix(1, 1, mxREAL);
    array->real[0] = value;
    return array;
}

mxArray* mxCreateLogicalMatrix(mwSize rows, mwSize cols) {
    const mwSize dims[2] = {rows, cols};
    return standin::createForModule(ArrayClass::Logical, dims, 2, false);
}

// The length comes from strlen, so text must not be null and ends at its first zero byte. An empty
// text gives a 1 x 0 array.
mxArray* mxCreateString(const char* text) {
    const mwSize dims[2] = {1, std::strlen(text)};
    mxArray* array = standin::createForModule(ArrayClass::Char, dims, 2, false);
    for (std::size_t i = 0; i < dims[1]; ++i) {
        array->bytes[2 * i] = static_cast<unsigned char>(text[i]);
        array->bytes[2 * i + 1] = 0;
    }
    return array;
}

mxArray* mxCreateStructMatrix(mwSize rows, mwSize cols, int fieldCount, const char** fieldNames) {
    const mwSize dims[2] = {rows, cols};
    return standin::createForModule(ArrayClass::Struct, dims, 2, false, fieldCount, fieldNames);
}

// Moves value into the struct: from then on it is freed together with it. On every misuse the
// value stays with the module, which must still destroy it, or it shows up among the reclaimed
// arrays.
void mxSetField(mxArray* array, mwIndex index, const char* fieldName, mxArray* value) {
    using namespace standin;
    if (!isLive(array) || array->arrayClass != ArrayClass::Struct || !array->ownedByModule) {
        recordMisuse("mxSetField on an array that is not a struct the module created");
        return;
    }
    // A null value passes and leaves the field unset.
    if (value != nullptr && (!isLive(value) || !value->ownedByModule || value->insideStruct)) {
        recordMisuse("mxSetField with a value the module does not own");
        return;
    }
    const std::size_t fieldCount = array->fieldNames.size();
    for (std::size_t f = 0; f < fieldCount; ++f) {
        if (array->fieldNames[f] != fieldName) continue;
        const std::size_t slot = static_cast<std::size_t>(index) * fieldCount + f;
        // A field that is already set is refused, because overwriting it would lose the only link
        // to the old value, which reclaimModuleArrays skips as belonging to a struct.
        if (slot >= array->fields.size() || array->fields[slot] != nullptr) {
            recordMisuse("mxSetField of an element out of range or a field already set");
            return;
        }
        array->fields[slot] = value;
        if (value != nullptr) value->insideStruct = true;
        return;
    }
    recordMisuse("mxSetField of a field the struct does not have");
}

void mxDestroyArray(mxArray* array) {
    if (array == nullptr) return;
    // Inputs and outputs of earlier calls lack the ownership flag, so a module cannot free what
    // belongs to the caller.
    if (!standin::isLive(array) || !array->ownedByModule) {
        standin::recordMisuse("mxDestroyArray of an array the module does not own");
        return;
    }
    standin::destroyArray(array);
}

// Shrinks in place: 4 x 6 to 4 x 2 keeps the first 8 of 24 elements, which are the first two
// columns. The charge against the memory budget stays at the original size.
int mxSetDimensions(mxArray* array, const mwSize* dims, mwSize ndim) {
    using namespace standin;
    if (!isLive(array) || !array->ownedByModule || array->sparse ||
        array->arrayClass == ArrayClass::Struct || array->arrayClass == ArrayClass::Cell) {
        recordMisuse("mxSetDimensions of an array that is not a full numeric array of the module");
        return 1;
    }
    // Hosts keep at least two dimensions.
    const mwSize padded[2] = {ndim > 0 ? dims[0] : 1, ndim > 1 ? dims[1] : 1};
    const mwSize* next = ndim >= 2 ? dims : padded;
    const std::size_t nextCount = ndim >= 2 ? ndim : 2;
    std::size_t count = 0, before = 0;
    if (!elementCount(next, nextCount, count) ||
        !elementCount(array->dims.data(), array->dims.size(), before) || count > before) {
        recordMisuse("mxSetDimensions to more elements than the array's data hold");
        return 1;
    }
    // Room is allocated only for more dimensions than the array had: like MATLAB, fail then
    // when there is none (1) rather than raise. Octave and MATLAB allocate nothing otherwise.
    try {
        // Done before the data are cut, so if it fails the elements are still all there.
        array->dims.assign(next, next + nextCount);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    // What the host shows of the data afterwards: the first count elements.
    if (array->arrayClass == ArrayClass::Double) {
        // Shrinking a vector does not reallocate it, so a data pointer the module took earlier
        // stays valid for the elements that remain.
        array->real.resize(count);
        if (array->complex) array->imag.resize(count);
    } else {
        array->bytes.resize(count * elementSize(array->arrayClass));
    }
    return 0;
}

void mxSetN(mxArray* array, mwSize cols) {
    if (!standin::isLive(array)) {
        standin::recordMisuse("mxSetN of a dead array");
        return;
    }
    // As the hosts do: the columns of a 2-D array, the product of dimensions 2.. otherwise.
    const mwSize dims[2] = {array->dims[0], cols};
    mxSetDimensions(array, dims, 2);
}

mwSize mxGetNumberOfDimensions(const mxArray* array) {
    if (!standin::isLive(array)) {
        standin::recordMisuse("mxGetNumberOfDimensions of a dead array");
        return 2;
    }
    return array->dims.size();
}

const mwSize* mxGetDimensions(const mxArray* array) {
    if (!standin::isLive(array)) {
        standin::recordMisuse("mxGetDimensions of a dead array");
        // Static because the pointer is returned and must outlive this call.
        static const mwSize none[2] = {0, 0};
        return none;
    }
    // Points into the array itself, so it must not be used after the array is destroyed or given
    // new dimensions.
    return array->dims.data();
}

// Gives writable storage even for a const array, as the MEX interface does; that inputs stay
// unchanged is up to the module. For a complex array this is the real part only.
double* mxGetPr(const mxArray* array) {
    if (!standin::isLive(array)) {
        standin::recordMisuse("mxGetPr of a dead array");
        return nullptr;
    }
    if (array->arrayClass != ArrayClass::Double) {
        standin::recordMisuse("mxGetPr of an array that is not double");
        return nullptr;
    }
    if (!array->hasStorage) {
        standin::recordMisuse("mxGetPr of an array without storage");
        return nullptr;
    }
    // An empty array has no elements and, as on MATLAB, no data pointer.
    return array->real.empty() ? nullptr : const_cast<double*>(array->real.data());
}

namespace {
// The index storage of a live sparse array, or NULL (and a misuse) for anything else.
mwIndex* sparseIndexOf(const mxArray* array, const char* call) {
    if (!standin::isLive(array) || !array->sparse) {
        standin::recordMisuse(call);
        return nullptr;
    }
    return const_cast<mwIndex*>(array->sparseIndex.data());
}

// Valid only for a sparse array. Without a double vector to measure, it takes the column starts
// off the index length: 6 entries and 2 columns leave 6 - 2 - 1 = 3.
mwSize nzmaxOf(const mxArray* array) {
    return array->arrayClass == ArrayClass::Double ? array->real.size()
                                                   : array->sparseIndex.size() - array->dims[1] - 1;
}
}  // namespace

mwIndex* mxGetIr(const mxArray* array) {
    return sparseIndexOf(array, "mxGetIr of an array that is not a live sparse array");
}

mwIndex* mxGetJc(const mxArray* array) {
    mwIndex* index = sparseIndexOf(array, "mxGetJc of an array that is not a live sparse array");
    // The column starts follow directly after the nzmax row indices.
    return index == nullptr ? nullptr : index + nzmaxOf(array);
}

mwSize mxGetNzmax(const mxArray* array) {
    if (sparseIndexOf(array, "mxGetNzmax of an array that is not a live sparse array") == nullptr)
        return 0;
    return nzmaxOf(array);
}

mxArray* mxCreateSparse(mwSize rows, mwSize cols, mwSize nzmax, mxComplexity complexity) {
    // Made empty, so that no rows x cols storage is counted or allocated, then shaped.
    const mwSize none[2] = {0, 0};
    mxArray* array =
        standin::createForModule(ArrayClass::Double, none, 2, complexity == mxCOMPLEX);
    array->dims = {rows, cols};
    // Must come before the vectors are sized, since the place of the column starts is later worked
    // out from the number of values.
    if (nzmax == 0) nzmax = 1;
    array->sparse = true;
    array->real.assign(nzmax, 0.0);
    if (complexity == mxCOMPLEX) array->imag.assign(nzmax, 0.0);
    array->sparseIndex.assign(nzmax + cols + 1, 0);
    return array;
}

mxLogical* mxGetLogicals(const mxArray* array) {
    if (!standin::isLive(array) || array->arrayClass != ArrayClass::Logical || !array->hasStorage) {
        standin::recordMisuse("mxGetLogicals of an array that is not a live logical with storage");
        return nullptr;
    }
    static_assert(sizeof(mxLogical) == 1, "logical elements are single bytes");
    return array->bytes.empty()
               ? nullptr
               : reinterpret_cast<mxLogical*>(const_cast<unsigned char*>(array->bytes.data()));
}

std::size_t mxGetNumberOfElements(const mxArray* array) {
    if (!standin::isLive(array)) {
        standin::recordMisuse("mxGetNumberOfElements of a dead array");
        return 0;
    }
    // As a host does: the product of the dimensions, wrapping around when it does not fit.
    std::size_t count = 1;
    // With a 64-bit size_t, 2^32 x 2^32 wraps around to 0, so a module that trusts this number
    // alone can be shown to misjudge such an array.
    for (mwSize d : array->dims) count *= d;
    return count;
}

int mxGetString(const mxArray* array, char* buffer, mwSize bufferLength) {
    using standin::HostFlavour;
    if (!standin::isLive(array)) {
        standin::recordMisuse("mxGetString of a dead array");
        return 1;
    }
    const bool isText = array->arrayClass == ArrayClass::Char && array->hasStorage;
    const std::size_t length = isText ? array->bytes.size() / 2 : 0;
    // Strictly less, to leave room for the terminating zero: "abc" needs a buffer of 4.
    if (isText && length < bufferLength) {
        for (std::size_t i = 0; i < length; ++i) buffer[i] = static_cast<char>(array->bytes[2 * i]);
        buffer[length] = '\0';
        return 0;
    }
    // A failure. Octave leaves the buffer as it was; MATLAB truncates a string that does not fit.
    if (standin::g_flavour == HostFlavour::octave) return 1;
    if (bufferLength == 0) return 0;
    if (!isText) return 1;
    // Reached only when the text has at least bufferLength characters, so the reads stay inside
    // it. "abcdef" with a buffer of 4 leaves "abc" and its terminator, and the result is still 1.
    for (std::size_t i = 0; i + 1 < bufferLength; ++i)
        buffer[i] = static_cast<char>(array->bytes[2 * i]);
    buffer[bufferLength - 1] = '\0';
    return 1;
}

bool utIsInterruptPending(void) {
    using namespace standin;
    if (!g_call.active) {
        std::fprintf(stderr, "stand-in host: utIsInterruptPending outside a call\n");
        std::abort();
    }
    ++g_call.interruptPolls;
    // With the number set to 3, polls 1 and 2 answer false, and the third and all later ones true:
    // a pending interrupt stays pending for the rest of the call.
    return g_interruptAtPoll != 0 && g_call.interruptPolls >= g_interruptAtPoll;
}

namespace {
// The array a class test reads, or NULL (and a misuse) when there is none to read.
const mxArray* classTested(const mxArray* array) {
    if (standin::isLive(array)) return array;
    standin::recordMisuse("a class test or mxGetClassName of a dead array");
    return nullptr;
}
}  // namespace

bool mxIsDouble(const mxArray* array) {
    return classTested(array) != nullptr && array->arrayClass == ArrayClass::Double;
}
bool mxIsChar(const mxArray* array) {
    return classTested(array) != nullptr && array->arrayClass == ArrayClass::Char;
}
bool mxIsLogical(const mxArray* array) {
    return classTested(array) != nullptr && array->arrayClass == ArrayClass::Logical;
}
bool mxIsStruct(const mxArray* array) {
    return classTested(array) != nullptr && array->arrayClass == ArrayClass::Struct;
}
bool mxIsComplex(const mxArray* array) { return classTested(array) != nullptr && array->complex; }
bool mxIsNumeric(const mxArray* array) {
    if (classTested(array) == nullptr) return false;
    // Lists the classes that are not numbers; double, single and the integer classes fall to the
    // default.
    switch (array->arrayClass) {
    case ArrayClass::Logical: case ArrayClass::Char: case ArrayClass::Cell: case ArrayClass::Struct:
        return false;
    default:
        return true;
    }
}
bool mxIsSparse(const mxArray* array) { return classTested(array) != nullptr && array->sparse; }

std::size_t mxGetM(const mxArray* array) {
    if (!standin::isLive(array)) {
        standin::recordMisuse("mxGetM of a dead array");
        return 0;
    }
    return array->dims[0];
}

std::size_t mxGetN(const mxArray* array) {
    if (!standin::isLive(array)) {
        standin::recordMisuse("mxGetN of a dead array");
        return 0;
    }
    std::size_t cols = 1;
    // A 3 x 4 x 5 array counts 4 * 5 = 20 columns.
    for (std::size_t d = 1; d < array->dims.size(); ++d) cols *= array->dims[d];
    return cols;
}

double mxGetScalar(const mxArray* array) {
    if (!standin::isLive(array) || !array->hasStorage || array->arrayClass == ArrayClass::Cell ||
        array->arrayClass == ArrayClass::Struct || mxGetNumberOfElements(array) == 0) {
        standin::recordMisuse("mxGetScalar of a dead or empty array, a cell or a struct");
        return 0.0;
    }
    // A sparse array's first stored value is its first nonzero.
    if (array->sparse && array->sparseIndex.back() == 0) return 0.0;
    if (array->arrayClass == ArrayClass::Double) return array->real[0];
    const unsigned char* first = array->bytes.data();
    // The argument serves only to choose the type and to hold the copy. memcpy reads the raw bytes
    // without assuming that they are aligned for that type.
    const auto as = [first](auto value) {
        std::memcpy(&value, first, sizeof value);
        return static_cast<double>(value);
    };
    switch (array->arrayClass) {
    case ArrayClass::Single: return as(float());
    case ArrayClass::Int8: return as(std::int8_t());
    case ArrayClass::Uint8: return as(std::uint8_t());
    case ArrayClass::Int16: return as(std::int16_t());
    case ArrayClass::Uint16: case ArrayClass::Char: return as(std::uint16_t());
    case ArrayClass::Int32: return as(std::int32_t());
    case ArrayClass::Uint32: return as(std::uint32_t());
    // 64-bit integers beyond 2^53 may be rounded, as a double cannot hold each of them exactly.
    case ArrayClass::Int64: return as(std::int64_t());
    case ArrayClass::Uint64: return as(std::uint64_t());
    case ArrayClass::Logical: return first[0] != 0 ? 1.0 : 0.0;
    default: return 0.0;
    }
}

mxArray* mxGetField(const mxArray* array, mwIndex index, const char* fieldName) {
    using namespace standin;
    if (!isLive(array) || fieldName == nullptr) {
        recordMisuse("mxGetField of a dead array or without a field name");
        return nullptr;
    }
    if (array->arrayClass != ArrayClass::Struct) {
        // The two hosts part here: the MATLAB flavour returns null, while the Octave flavour
        // raises an error and never comes back to the module.
        if (g_flavour == HostFlavour::matlab) return nullptr;
        char message[96];
        std::snprintf(message, sizeof message, "%s: invalid type for mxArray::get_field_by_number",
                      mxGetClassName(array));
        raiseHostError("", message);
    }
    const std::size_t fieldCount = array->fieldNames.size();
    std::size_t f = 0;
    while (f < fieldCount && array->fieldNames[f] != fieldName) ++f;
    // Tested before the index, so an unknown name gives null without a misuse, even for an element
    // past the end.
    if (f == fieldCount) return nullptr;
    if (index >= mxGetNumberOfElements(array)) {
        recordMisuse("mxGetField of an element past the end of the struct");
        return nullptr;
    }
    // The struct still owns the array returned, which is null for an unset field.
    return array->fields[index * fieldCount + f];
}

// Returns string literals, so the name stays usable after the array is gone.
const char* mxGetClassName(const mxArray* array) {
    if (classTested(array) == nullptr) return "unknown";
    switch (array->arrayClass) {
    case ArrayClass::Double: return "double";
    case ArrayClass::Single: return "single";
    case ArrayClass::Int8: return "int8";
    case ArrayClass::Uint8: return "uint8";
    case ArrayClass::Int16: return "int16";
    case ArrayClass::Uint16: return "uint16";
    case ArrayClass::Int32: return "int32";
    case ArrayClass::Uint32: return "uint32";
    case ArrayClass::Int64: return "int64";
    case ArrayClass::Uint64: return "uint64";
    case ArrayClass::Logical: return "logical";
    case ArrayClass::Char: return "char";
    case ArrayClass::Cell: return "cell";
    case ArrayClass::Struct: return "struct";
    }
    return "unknown";
}

}  // extern "C"
