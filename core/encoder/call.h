#pragma once
// One call into an encoder maker's library, described as data: the exported
// name, the C signature's shape, the numbers and the buffers. Every binding
// builds its calls this way and hands them to a Caller, which resolves the
// function, calls it and copies the buffers back - written once, here. The
// description is also what crosses to the encoder host process.
//
// Plain C++ (no Qt): the host and the test tool link it.

#include "core/encoder/shapes.h"
#include "core/result/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kd::enc {

// A writable block of `capacity` bytes handed to the library: `bytes` first,
// zeros after - at least one, so the library always finds the text's end.
// capacity is what the library is allowed to write.
struct Buffer {
    std::string bytes;
    std::size_t capacity = 0;
};

struct Call {
    std::string function;  // exported name, exactly as the library spells it
    Shape shape = Shape::S_V;
    std::vector<std::int32_t> numbers;  // in argument order
    std::vector<Buffer> buffers;        // in argument order
    // The call writes a card, so one that ends inside the library (a crash,
    // an overrun, the time limit) may have written it already. Known to the
    // calling side only; it does not cross to the host.
    bool writesCard = false;
};

// What came back: the function's result, and each buffer's text up to its
// first NUL (never past its capacity).
struct Reply {
    std::int32_t result = 0;
    std::vector<std::string> texts;
};

// Error codes of a call that did not return normally (100-106; the loader's
// own are 130-133, library.h).
enum CallError {
    kLibraryMissing = 100,  // not found, or the system loader refused it
    kFunctionMissing,       // the library lacks the exported name
    kBadCall,               // numbers or buffers do not fit the shape
    kLibraryCrashed,        // the library died during the call
    kBufferOverrun,         // it wrote past a buffer's capacity
    kCallTimedOut,          // it did not return within the time limit
    kHostNotStarted,        // the encoder host could not be started: nothing ran
};

// Whether the call ended inside the library, so that whatever it was doing
// may be half done.
inline bool endedInsideLibrary(const Error& error)
{
    return error.code == kLibraryCrashed || error.code == kBufferOverrun || error.code == kCallTimedOut;
}

// Calls one library. load() is optional: call() loads on first use. A
// library that could not be loaded is not tried again by the same Caller.
class Caller {
public:
    virtual ~Caller() = default;
    virtual Status load() = 0;
    virtual Result<Reply> call(const Call& call) = 0;
    // The library's file name, e.g. "libLockSDK.so", for messages.
    virtual const std::string& libraryFile() const = 0;
};

} // namespace kd::enc
