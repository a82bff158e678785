#pragma once
// What every caller does around one call of a maker's library, written once:
// the in-process caller (DirectCaller) and the encoder host both run their
// calls through a CallFrame. It checks the call against its shape, loads the
// library, looks the export up, lays the buffers out with a guard beyond each,
// calls through a pointer built from the shape table, and turns what happened
// into a Reply or an error with the message the clerk sees.

#include "core/encoder/call.h"
#include "core/encoder/library.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace kd::enc {

// Room beyond each buffer that the library is not told about: a write there
// is caught and reported instead of reaching anything else.
constexpr std::size_t kGuard = 4096;

class CallFrame {
public:
    explicit CallFrame(std::string baseName);

    // Finds the library by the module's own rules and loads it, once; the
    // error (kLibraryMissing) is the reason alone.
    Status load();
    // Loads exactly `file`, the path the module found (the host's way).
    Status loadFile(const std::filesystem::path& file);
    bool isLoaded() const { return library_.isLoaded(); }
    // Checks, loads (when load() or loadFile() has not), calls.
    Result<Reply> call(const Call& call);

    const std::string& libraryFile() const { return file_; }
    Library& library() { return library_; }

private:
    Library library_;
    std::string file_;
};

// Runs `call` on the entry point `fn` with `shape`, buffers already laid out
// in `blocks` (one writable block each, at least as long as the call's
// capacity). Returns the function's result.
std::int32_t invoke(void* fn, Shape shape, const std::vector<std::int32_t>& numbers,
                    const std::vector<char*>& blocks);

// The checks every caller makes before calling: the numbers and buffers fit
// the shape (each number within its argument's width) and every buffer's
// text leaves room for its NUL.
Status checkCall(const Call& call);

// Why `lib` could not be loaded, as messages give it: the folders looked in
// when the file was not found, else the loader's reason.
std::string loadFailureReason(const Library& lib);

// Messages for the errors every caller reports the same way (UTF-8).
std::string libraryMissingMessage(const std::string& file, const std::string& function, const std::string& why);
std::string functionMissingMessage(const std::string& file, const std::string& function);
std::string overrunMessage(const std::string& file, const std::string& function, const std::string& detail);

} // namespace kd::enc
