#include "core/encoder/host_caller.h"

#include "core/encoder/call_frame.h"
#include "core/encoder/channel.h"
#include "core/encoder/host_os.h"
#include "core/encoder/trust.h"
#include "core/encoder/wire.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace kd::enc {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

HostOptions hostOptionsFromEnvironment()
{
    HostOptions options;
    options.program = host_os::programFromEnvironment();
    if (const char* limit = std::getenv("ENCODER_CALL_TIMEOUT_MS"); limit && *limit) {
        char* end = nullptr;
        errno = 0;
        const long long ms = std::strtoll(limit, &end, 10);
        if (errno == 0 && end && *end == '\0' && ms > 0 && ms <= kMaxCallTimeLimit.count())
            options.timeLimit = std::chrono::milliseconds(ms);
        else
            options.timeLimitRefused = "ENCODER_CALL_TIMEOUT_MS = " + std::string(limit)
                                       + " is not a whole number of milliseconds from 1 to "
                                       + std::to_string(kMaxCallTimeLimit.count()) + " (at most "
                                       + std::to_string(kMaxCallTimeLimit.count() / 60000) + " minutes); the default "
                                       + std::to_string(kDefaultCallTimeLimit.count()) + " is used";
    }
    if (Result<std::optional<WindowsDesk>> desk = host_os::windowsDesk())
        options.windows = std::move(desk).value();
    else
        options.deskProblem = desk.error();
    return options;
}

// A maker's Windows DLL is looked for in the folder the desk names, only.
Library libraryLocator(const std::string& baseName, const HostOptions& options)
{
    if (options.windows)
        return Library(baseName, baseName + ".dll", {options.windows->libraryFolder});
    return Library(baseName);
}

HostCaller::HostCaller(std::string baseName, HostOptions options)
    : baseName_(std::move(baseName)), options_(std::move(options)), locator_(libraryLocator(baseName_, options_))
{
    file_ = locator_.fileName();
    if (options_.program.empty())
        options_.program = runningProgramFolder() / host_os::kProgramName;
}

HostCaller::~HostCaller()
{
    stop();
}

Status HostCaller::start() { return ensureRunning(); }

Status HostCaller::ensureRunning()
{
    if (host_) {
        // A host that ended on its own while idle is simply replaced.
        if (!host_->ended())
            return {};
        stop();
    }
    if (options_.deskProblem)
        return *options_.deskProblem;
    Result<channel::Pair> pair = channel::open(options_.timeLimit);
    if (!pair)
        return Error{kHostNotStarted, "无法为编码器库 " + file_ + " 建立通道：" + pair.error().message};
    // The host's end becomes its standard input; the host moves it out of
    // the way of its library at once.
    Result<kd::platform::Process> started =
        options_.windows ? host_os::startUnderWine(*options_.windows, baseName_, pair->theirs)
                         : kd::platform::Process::start(
                               {options_.program, {baseName_}, host_os::hostEnvironment(), pair->theirs});
    channel::close(pair->theirs);
    if (!started) {
        channel::close(pair->ours);
        if (options_.windows)
            return started.error();  // already says what to do
        return Error{kHostNotStarted,
                     "无法启动编码器宿主程序 " + pathText(options_.program) + "：" + started.error().message};
    }
    host_.emplace(std::move(started).value());
    channel_ = pair->ours;
    loadedInHost_ = false;
    return {};
}

void HostCaller::stop()
{
    channel::close(channel_);  // the host ends when its channel closes
    channel_ = channel::kNone;
    // Ended before it is waited for: a host stuck in a library call does not
    // see its channel close.
    host_.reset();
    loadedInHost_ = false;
}

Error HostCaller::hostDied(const std::string& function, const std::optional<std::string>& told)
{
    // Its channel breaks as it exits, a moment before its end shows; a host
    // that has not ended by then is ended, not waited for.
    std::string how = "异常退出";
    if (host_ && host_->waitUntil(Clock::now() + std::chrono::milliseconds(wire::kStallMs))) {
        if (const auto ended = told ? told : host_->endText())
            how += "（" + *ended + "）";
    } else if (told) {
        how += "（" + *told + "）";
    }
    stop();
    return Error{kLibraryCrashed, "编码器库 " + file_ + " 在 " + function + " 中" + how + "。"};
}

Error HostCaller::channelClosed(const std::string& function, Clock::time_point deadline)
{
    if (!host_os::kClosedChannelWaitsForTheLimit || !host_ || host_->waitUntil(deadline))
        return hostDied(function);
    return timedOut(function);
}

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

Result<std::string> HostCaller::exchange(const std::string& request, const std::string& function)
{
    const Clock::time_point deadline = Clock::now() + options_.timeLimit;
    if (!channel::writeFrame(channel_, wire::Direction::Request, request))
        return channelClosed(function, deadline);
    channel::FrameRead answer = channel::readFrame(channel_, wire::Direction::Response, deadline, *host_);
    switch (answer.end) {
    case channel::FrameRead::End::Frame:
        return std::move(answer.payload);
    case channel::FrameRead::End::TimedOut:
        return timedOut(function);
    case channel::FrameRead::End::Garbage:
    case channel::FrameRead::End::Stalled:
        return brokenChannel(function, answer.problem);
    case channel::FrameRead::End::Ended:
        return hostDied(function);
    case channel::FrameRead::End::Closed:
        break;
    }
    return channelClosed(function, deadline);
}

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
    // The host under Wine names the file its own way, once it is known to
    // be a DLL it can load.
    Result<std::string> hostPath = options_.windows ? host_os::pathUnderWine(*options_.windows, path) : pathText(path);
    if (!hostPath) {
        loadFailure_ = hostPath.error();
        return *loadFailure_;
    }
    if (const Status running = ensureRunning(); !running)
        return running;
    if (loadedInHost_)
        return {};
    // Judged again for every new host (the host judges it too, where it
    // can: under Wine it cannot see the file's owner and mode): what was
    // safe when an earlier host loaded it may not be now.
    if (auto refused = judgeLibrary(path).refused) {
        loadFailure_ = Error{kLibraryMissing, std::move(refused->message)};
        stop();
        return *loadFailure_;
    }
    Result<std::string> loaded = exchange(wire::encode(wire::Request{wire::Kind::Load, *hostPath, {}}), function);
    if (!loaded)
        return loaded.error();
    const auto response = wire::decodeResponse(*loaded);
    if (!response)
        return brokenChannel(function, "应答无法解读");
    if (response->error == kLibraryCrashed)
        return hostDied(function, response->message);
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

Result<std::vector<std::string>> HostCaller::missingExports(const std::vector<std::string>& functions)
{
    if (const Status loaded = loadInHost("load"); !loaded)
        return loaded.error();
    std::vector<std::string> missing;
    for (const std::string& function : functions) {
        Call lookup;
        lookup.function = function;
        Result<std::string> answer = exchange(wire::encode(wire::Request{wire::Kind::Lookup, {}, lookup}), function);
        if (!answer)
            return answer.error();
        const auto response = wire::decodeResponse(*answer);
        if (!response)
            return brokenChannel(function, "应答无法解读");
        if (response->error == kFunctionMissing)
            missing.push_back(function);
        else if (response->error == kLibraryCrashed)
            return hostDied(function, response->message);
        else if (response->error != 0)
            return Error{response->error, response->message};
    }
    return missing;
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
    case kLibraryCrashed:
        // The fault as the host told it before it ended.
        return hostDied(call.function, response->message);
    default:
        // The host's memory may be damaged past a buffer's guard, or the call
        // was refused: never reuse the host.
        stop();
        return Error{response->error, response->message};
    }
}

} // namespace kd::enc
