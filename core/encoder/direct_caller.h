#pragma once
// A Caller that loads the library into this process and calls it here. The
// encoder host runs its calls with it; so can a test.

#include "core/encoder/call.h"
#include "core/encoder/library.h"

namespace kd::enc {

class DirectCaller final : public Caller {
public:
    explicit DirectCaller(std::string baseName);

    Status load() override;
    Result<Reply> call(const Call& call) override;
    const std::string& libraryFile() const override { return file_; }

private:
    Library library_;
    std::string file_;
};

// Runs `call` on the entry point `fn` with `shape`, buffers already laid out
// in `blocks` (one writable block each, at least as long as the call's
// capacity). Returns the function's result. The host uses it with its own,
// guarded blocks.
std::int32_t invoke(void* fn, Shape shape, const std::vector<std::int32_t>& numbers,
                    const std::vector<char*>& blocks);

// The checks every caller makes before calling: the numbers and buffers fit
// the shape (16-bit numbers within 16 bits) and every buffer's text leaves
// room for its NUL.
Status checkCall(const Call& call);

// Why `lib` could not be loaded, as messages give it: the folders looked in
// when the file was not found, else the system loader's reason.
std::string loadFailureReason(const Library& lib);

// Messages for the errors every caller reports the same way (UTF-8).
std::string libraryMissingMessage(const std::string& file, const std::string& function, const std::string& why);
std::string functionMissingMessage(const std::string& file, const std::string& function);

} // namespace kd::enc
