#include "core/encoder/host_caller.h"

#include "core/encoder/direct_caller.h"
#include "core/encoder/wire.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#ifdef _WIN32
#include "core/platform/win_text.h"

#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace kd::enc {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr const char* kHostProgram = "keydesk-encoder-host.exe";

fs::path ownFolder()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return fs::path(buffer).parent_path();
        }
        buffer.resize(buffer.size() * 2);
    }
}
#else
constexpr const char* kHostProgram = "keydesk-encoder-host";

fs::path ownFolder()
{
    std::error_code ec;
    const auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

// Our environment for the host, but with LD_LIBRARY_PATH cut to its absolute
// entries (left out when none are left): a relative or empty entry would let
// a vendor library's own dependencies load from the working directory, the
// desk folder, and run their code.
std::vector<std::string> hostEnvironment()
{
    constexpr std::string_view kLibraryPath = "LD_LIBRARY_PATH=";
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with(kLibraryPath)) {
            env.emplace_back(text);
            continue;
        }
        if (std::string kept = absoluteLibraryPath(text.substr(kLibraryPath.size())); !kept.empty())
            env.push_back(std::string(kLibraryPath) + kept);
    }
    return env;
}

std::string signalName(int sig)
{
    const char* name = sigabbrev_np(sig);
    return "信号 " + std::to_string(sig) + (name ? std::string(" SIG") + name : std::string());
}
#endif

} // namespace

HostOptions hostOptionsFromEnvironment()
{
    HostOptions options;
#ifdef _WIN32
    // Read wide: the suite may live in a folder such as C:\酒店\keydesk.
    if (const std::wstring program = kd::win::environment(L"KEYDESK_ENCODER_HOST"); !program.empty())
        options.program = program;
#else
    if (const char* program = std::getenv("KEYDESK_ENCODER_HOST"); program && *program)
        options.program = program;
#endif
    if (const char* limit = std::getenv("ENCODER_CALL_TIMEOUT_MS"); limit && *limit) {
        char* end = nullptr;
        const long long ms = std::strtoll(limit, &end, 10);
        if (end && *end == '\0' && ms > 0)
            options.timeLimit = std::chrono::milliseconds(ms);
    }
    return options;
}

HostCaller::HostCaller(std::string baseName, HostOptions options)
    : baseName_(std::move(baseName)), file_(libraryFileName(baseName_)), options_(std::move(options)),
      locator_(baseName_)
{
    if (options_.program.empty())
        options_.program = ownFolder() / kHostProgram;
}

HostCaller::~HostCaller()
{
    stop();
#ifdef _WIN32
    if (job_)
        ::CloseHandle(static_cast<HANDLE>(job_));
#endif
}

Status HostCaller::start() { return ensureRunning(); }

// Starting, talking to and ending the host: POSIX here, Windows in
// host_caller_win.cpp.
Error HostCaller::brokenChannel(const std::string& function, const std::string& problem)
{
    stop();
    return Error{kLibraryCrashed, "编码器库 " + file_ + " 在 " + function + " 中破坏了与宿主的通道（" + problem
                                      + "），已结束该库的进程。"};
}

Error HostCaller::timedOut(const std::string& function)
{
    stop();
    const long long seconds = (options_.timeLimit.count() + 999) / 1000;
    return Error{kCallTimedOut, "编码器库 " + file_ + " 在 " + function + " 中超过 " + std::to_string(seconds)
                                    + " 秒没有返回，已结束该库的进程。"};
}

#ifndef _WIN32
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from now to `until` for poll(), rounded up, at least 0.
int msUntil(Clock::time_point until)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 0x7fffffff));
}

// A descriptor that becomes readable when the process ends, whoever else
// holds its channel; -1 where the kernel has none (before Linux 5.3).
int processHandle(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Without a process descriptor a wait looks at the host this often.
constexpr int kReapPollMs = 20;

} // namespace

Status HostCaller::ensureRunning()
{
    if (pid_ > 0) {
        // A host that ended on its own while idle is simply replaced.
        if (!reap(false))
            return {};
        stop();
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return Error{kHostNotStarted, "无法为编码器库 " + file_ + " 建立通道：" + std::strerror(errno)};

    // The host's end becomes its standard input.
    std::vector<std::string> env = hostEnvironment();
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    const std::string program = options_.program.native();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(baseName_.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    if (spawned != 0) {
        ::close(pair[0]);
        return Error{kHostNotStarted, "无法启动编码器宿主程序 " + program + "：" + std::strerror(spawned)};
    }
    // A host that stops reading cannot hold a request's send past the limit.
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(options_.timeLimit.count() / 1000);
    limit.tv_usec = static_cast<suseconds_t>(options_.timeLimit.count() % 1000 * 1000);
    ::setsockopt(pair[0], SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    channel_ = pair[0];
    pid_ = pid;
    pidfd_ = processHandle(pid);
    exitStatus_.reset();
    loadedInHost_ = false;
    return {};
}

bool HostCaller::reap(bool block)
{
    if (pid_ <= 0)
        return true;
    int status = 0;
    pid_t got = -1;
    do {
        got = ::waitpid(static_cast<pid_t>(pid_), &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0)
        return false;
    if (got == static_cast<pid_t>(pid_))
        exitStatus_ = status;
    pid_ = -1;  // collected, or not ours to wait for any more (ECHILD)
    return true;
}

void HostCaller::stop()
{
    if (channel_ >= 0) {
        ::close(channel_);  // the host ends when its channel closes
        channel_ = -1;
    }
    if (pid_ > 0) {
        // Ended before it is waited for: a host stuck in a library call does
        // not see its channel close.
        ::kill(static_cast<pid_t>(pid_), SIGKILL);
        reap(true);
    }
    if (pidfd_ >= 0) {
        ::close(pidfd_);
        pidfd_ = -1;
    }
    loadedInHost_ = false;
}

Error HostCaller::hostDied(const std::string& function)
{
    reap(false);  // its own end, collected before stop() could end it
    stop();
    std::string how = "异常退出";
    if (exitStatus_ && WIFSIGNALED(*exitStatus_))
        how += "（" + signalName(WTERMSIG(*exitStatus_)) + "）";
    else if (exitStatus_ && WIFEXITED(*exitStatus_))
        how += "（退出码 " + std::to_string(WEXITSTATUS(*exitStatus_)) + "）";
    return Error{kLibraryCrashed, "编码器库 " + file_ + " 在 " + function + " 中" + how + "。"};
}

Error HostCaller::channelClosed(const std::string& function, Clock::time_point deadline)
{
    // The host's end closes as it exits, a moment before its end can be
    // collected; a library that closed the channel itself runs on to the limit.
    for (;;) {
        if (reap(false))
            return hostDied(function);
        if (Clock::now() >= deadline)
            return timedOut(function);
        pollfd ended{pidfd_, POLLIN, 0};
        if (pidfd_ >= 0)
            ::poll(&ended, 1, msUntil(deadline));
        else
            ::poll(nullptr, 0, std::min(msUntil(deadline), kReapPollMs));
    }
}

Result<std::string> HostCaller::exchange(const std::string& request, const std::string& function)
{
    const Clock::time_point deadline = Clock::now() + options_.timeLimit;
    if (!wire::writeFrame(channel_, wire::Direction::Request, request))
        return channelClosed(function, deadline);
    // Read as it comes, each byte checked, within the call's time limit; the
    // host's end is seen on its process, so a child of the library that holds
    // the channel open cannot keep the call waiting.
    wire::FrameReader frame(wire::Direction::Response);
    std::optional<Clock::time_point> stallAt;  // set by the frame's first byte
    char buffer[4096];
    for (;;) {
        const bool stallFirst = stallAt && *stallAt < deadline;
        const Clock::time_point until = stallFirst ? *stallAt : deadline;
        pollfd ready[2] = {{channel_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
        const int wait = pidfd_ >= 0 ? msUntil(until) : std::min(msUntil(until), kReapPollMs);
        const int n = ::poll(ready, pidfd_ >= 0 ? 2 : 1, wait);
        if (n < 0 && errno == EINTR)
            continue;
        if (ready[0].revents != 0) {
            // What the host wrote before it ended is taken first.
            const ssize_t got = ::recv(channel_, buffer, std::min(frame.wanted(), sizeof buffer), MSG_DONTWAIT);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0)
                return channelClosed(function, deadline);
            if (!stallAt)
                stallAt = Clock::now() + std::chrono::milliseconds(wire::kStallMs);
            switch (frame.feed(buffer, static_cast<std::size_t>(got))) {
            case wire::FrameReader::State::Done:
                return frame.takePayload();
            case wire::FrameReader::State::Bad:
                return brokenChannel(function, frame.problem());
            case wire::FrameReader::State::More:
                continue;
            }
        }
        if ((pidfd_ >= 0 && ready[1].revents != 0) || (pidfd_ < 0 && reap(false)))
            return hostDied(function);
        if (Clock::now() >= until)
            return stallFirst ? brokenChannel(function, frame.incomplete()) : timedOut(function);
    }
}
#endif

namespace {

// What a call that ended inside the library leaves behind, for the clerk: a
// card call may have written the card before it failed.
Error withConsequence(Error error, bool writesCard)
{
    if (endedInsideLibrary(error))
        error.message += writesCard ? "卡片可能已经写入，也可能没有。" : "本次操作未完成。";
    return error;
}

} // namespace

Status HostCaller::load()
{
    if (const Status loaded = loadInHost("load"); !loaded)
        return withConsequence(loaded.error(), false);
    return {};
}

Status HostCaller::loadInHost(const std::string& function)
{
    if (loadFailure_)
        return *loadFailure_;
    // Found here, by the module's own rules, before any of its code runs.
    const fs::path path = locator_.locate();
    if (path.empty()) {
        loadFailure_ = Error{kLibraryMissing, loadFailureReason(locator_)};
        return *loadFailure_;
    }
    if (const Status running = ensureRunning(); !running)
        return running;
    if (loadedInHost_)
        return {};
    Result<std::string> loaded = exchange(wire::encode(wire::Request{wire::Kind::Load, wire::pathText(path), {}}), function);
    if (!loaded)
        return loaded.error();
    const auto response = wire::decodeResponse(*loaded);
    if (!response)
        return brokenChannel(function, "应答无法解读");
    if (response->error != 0) {
        loadFailure_ = Error{kLibraryMissing, response->message};
        stop();
        return *loadFailure_;
    }
    loadedInHost_ = true;
    return {};
}

Result<Reply> HostCaller::call(const Call& call)
{
    if (const Status ok = checkCall(call); !ok)
        return ok.error();
    // A library that fails while it loads has not reached the call.
    if (const Status loaded = loadInHost(call.function); !loaded) {
        if (loaded.error().code == kLibraryMissing)
            return Error{kLibraryMissing, libraryMissingMessage(file_, call.function, loaded.error().message)};
        return withConsequence(loaded.error(), false);
    }
    Result<Reply> reply = callInHost(call);
    if (!reply)
        return withConsequence(reply.error(), call.writesCard);
    return reply;
}

Result<Reply> HostCaller::callInHost(const Call& call)
{
    Result<std::string> answer = exchange(wire::encode(wire::Request{wire::Kind::Call, {}, call}), call.function);
    if (!answer)
        return answer.error();
    auto response = wire::decodeResponse(*answer);
    if (!response || (response->error == 0 && response->reply.texts.size() != call.buffers.size()))
        return brokenChannel(call.function, "应答无法解读");
    switch (response->error) {
    case 0:
        return std::move(response->reply);
    case kFunctionMissing:
        return Error{kFunctionMissing, functionMissingMessage(file_, call.function)};
    case kBufferOverrun:
        // The host's memory may be damaged past the guard: never reuse it.
        stop();
        return Error{kBufferOverrun, "编码器库 " + file_ + " 在 " + call.function + " 中写出了缓冲区范围（"
                                         + response->message + "），结果未被采用。"};
    default:
        stop();
        return Error{response->error, response->message};
    }
}

} // namespace kd::enc
