#pragma once
// A Caller that loads the library into this process and calls it here,
// through the same CallFrame the encoder host runs its calls with. A test or
// a benchmark uses it; the windows never do.

#include "core/encoder/call.h"
#include "core/encoder/call_frame.h"

namespace kd::enc {

class DirectCaller final : public Caller {
public:
    explicit DirectCaller(std::string baseName) : frame_(std::move(baseName)) {}

    Status load() override { return frame_.load(); }
    Result<Reply> call(const Call& call) override { return frame_.call(call); }
    const std::string& libraryFile() const override { return frame_.libraryFile(); }

private:
    CallFrame frame_;
};

} // namespace kd::enc
