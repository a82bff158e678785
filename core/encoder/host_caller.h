#pragma once
// A Caller that runs the library in its own process, the encoder host. The
// makers' libraries are closed C code that writes into caller buffers; in the
// host a crash, an abort, an exit(), a write past a buffer or a hang ends
// the host, never the module, and the call comes back as an error naming the
// library, the function and what happened. The next call starts a fresh
// host. (It is also how a 64-bit module uses a 32-bit vendor library: the
// host is built for the library's architecture.)
//
// The module finds the library's file itself (the same search as ever) and
// hands the host its full path; the host loads it at the first call that
// needs it, so a missing library or function is still found at that step.

#include "core/encoder/call.h"
#include "core/encoder/library.h"
#include "core/encoder/windows_desk.h"
#include "core/platform/process.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kd::enc {

// How long one library call may run before the host is ended: a maker's call
// that waits for a card is over in seconds, and the deadline must stay a
// time the clock can count to - a huge limit wrapped round and ended every
// call at once.
inline constexpr std::chrono::milliseconds kDefaultCallTimeLimit{60000};
inline constexpr std::chrono::milliseconds kMaxCallTimeLimit{600000};

struct HostOptions {
    HostOptions() = default;
    HostOptions(std::filesystem::path hostProgram, std::chrono::milliseconds limit)
        : program(std::move(hostProgram)), timeLimit(limit)
    {
    }

    // The host program; empty: KEYDESK_ENCODER_HOST, else
    // "keydesk-encoder-host" beside the running program.
    std::filesystem::path program;
    // A call running longer than this ends the host.
    std::chrono::milliseconds timeLimit{kDefaultCallTimeLimit};
    // Set when ENCODER_CALL_TIMEOUT_MS was refused (the default is used): why.
    std::optional<std::string> timeLimitRefused;
    // Set when the desk uses the maker's Windows DLL: the host's Windows
    // build runs it under Wine, and `program` is not used.
    std::optional<WindowsDesk> windows;
    // Set when the desk's settings for that cannot be used: every call fails
    // with it, and nothing is started.
    std::optional<Error> deskProblem;
};

// ENCODER_CALL_TIMEOUT_MS (whole milliseconds, 1 to kMaxCallTimeLimit)
// overrides the default time limit of 60 s; any other value is refused and
// the default kept (timeLimitRefused says so); the site file (or its variables) may name a
// Windows DLL (windows_desk.h).
HostOptions hostOptionsFromEnvironment();

// How a HostCaller finds `baseName`'s file for `options`: the programs'
// search (library.h), or only the folder a Windows desk names for its DLLs.
Library libraryLocator(const std::string& baseName, const HostOptions& options);

class HostCaller final : public Caller {
public:
    explicit HostCaller(std::string baseName, HostOptions options = hostOptionsFromEnvironment());
    ~HostCaller() override;
    HostCaller(const HostCaller&) = delete;
    HostCaller& operator=(const HostCaller&) = delete;

    // Starts the host process ahead of the first call (it loads nothing).
    Status start();
    // Whether the host runs under Wine, whose start takes longer: worth
    // starting while the window is built.
    bool runsUnderWine() const { return options_.windows.has_value(); }
    Status load() override;
    Result<Reply> call(const Call& call) override;
    const std::string& libraryFile() const override { return file_; }
    // Has the host load the library and look each of `functions` up, calling
    // none of them: those the library does not export, in order. An error
    // when the library could not be loaded (or the host not started).
    Result<std::vector<std::string>> missingExports(const std::vector<std::string>& functions);

private:
    Status ensureRunning();
    // Finds the file and has the host load it, once; the error is the reason
    // alone (kLibraryMissing) or what became of the host.
    Status loadInHost(const std::string& function);
    // The call itself, once the library is loaded.
    Result<Reply> callInHost(const Call& call);
    void stop();
    // Sends one request and waits for its answer within the time limit.
    // Any failure ends the host; the error names `function` and what happened.
    Result<std::string> exchange(const std::string& request, const std::string& function);
    // The host ended (or is ended now, never waited for alive): the crash,
    // with its signal, exception or exit code when known - or as the host
    // told it (`told`, from a host under Wine, whose exit code Wine cuts).
    Error hostDied(const std::string& function, const std::optional<std::string>& told = std::nullopt);
    // The channel closed before an answer: the host is ending, or its
    // library closed the channel and runs on.
    Error channelClosed(const std::string& function, std::chrono::steady_clock::time_point deadline);
    // The channel carried something that is not an answer: the host is ended.
    Error brokenChannel(const std::string& function, const std::string& problem);
    Error timedOut(const std::string& function);

    std::string baseName_;
    std::string file_;
    HostOptions options_;
    Library locator_;                         // finds the file; never loads it here
    std::optional<Error> loadFailure_;        // a load that failed is not tried again
    bool loadedInHost_ = false;
    std::optional<kd::platform::Process> host_;
    kd::platform::NativeHandle channel_ = kd::platform::kNoHandle;  // our end
};

} // namespace kd::enc
