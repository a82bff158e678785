// The encoder host on Windows: started with CreateProcessW, its channel a
// named pipe (overlapped at our end, so a call can be given up after the time
// limit), kept in a job object that ends it when this process ends, ended
// with TerminateProcess; how it ended comes from its exit code. The rest of
// HostCaller is in host_caller.cpp.

#include "core/encoder/host_caller.h"

#include "core/platform/win_text.h"
#include "core/encoder/wire.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

namespace kd::enc {

namespace {

HANDLE handle(void* h) { return static_cast<HANDLE>(h); }

// An unhandled exception ends the host with the exception's code (the host
// makes sure of it); these are the ones a vendor library is likely to cause.
std::string exitText(DWORD code)
{
    struct Known {
        DWORD code;
        const char* name;
    };
    static constexpr Known known[] = {
        {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
        {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
        {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION"},
        {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
        {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},
        {0xC0000374, "STATUS_HEAP_CORRUPTION"},
        {0xC0000409, "STATUS_STACK_BUFFER_OVERRUN"},
        {0x80000003, "EXCEPTION_BREAKPOINT"},
    };
    for (const Known& k : known) {
        if (k.code == code) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
            return std::string("异常 ") + hex + " " + k.name;
        }
    }
    return "退出码 " + std::to_string(code);
}

DWORD waitLimit(std::chrono::milliseconds limit)
{
    return static_cast<DWORD>(std::clamp<long long>(limit.count(), 0, 0x7FFFFFFF));
}

// A pipe name no other process uses: ours, numbered, and refused by the
// system if it exists already (FILE_FLAG_FIRST_PIPE_INSTANCE).
std::wstring pipeName()
{
    static std::atomic<unsigned> serial{0};
    return L"\\\\.\\pipe\\keydesk-encoder-host-" + std::to_wstring(::GetCurrentProcessId()) + L"-"
           + std::to_wstring(++serial) + L"-" + std::to_wstring(::GetTickCount64());
}

// Handles that close themselves on every way out of ensureRunning().
class Owned {
public:
    explicit Owned(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Owned()
    {
        if (h_)
            ::CloseHandle(h_);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    HANDLE get() const { return h_; }
    HANDLE release() { return std::exchange(h_, nullptr); }

private:
    HANDLE h_;
};

} // namespace

Status HostCaller::ensureRunning()
{
    if (process_) {
        // A host that ended on its own while idle is simply replaced.
        if (::WaitForSingleObject(handle(process_), 0) == WAIT_TIMEOUT)
            return {};
        stop();
    }
    if (!job_) {
        HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
        if (job) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags =
                JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
            ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
            job_ = job;
        }
    }

    const std::wstring name = pipeName();
    Owned ours(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                  PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                  0x10000, 0x10000, 0, nullptr));
    if (!ours.get())
        return Error{kHostNotStarted, "无法为编码器库 " + file_ + " 建立通道：" + kd::win::errorText(::GetLastError())};
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Owned theirs(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, 0, nullptr));
    if (!theirs.get())
        return Error{kHostNotStarted, "无法为编码器库 " + file_ + " 建立通道：" + kd::win::errorText(::GetLastError())};

    // The host writes what a library prints where we write ours, if anywhere.
    HANDLE errorsCopy = nullptr;
    const HANDLE self = ::GetCurrentProcess();
    if (const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE); err && err != INVALID_HANDLE_VALUE) {
        if (!::DuplicateHandle(self, err, self, &errorsCopy, 0, TRUE, DUPLICATE_SAME_ACCESS))
            errorsCopy = nullptr;
    }
    Owned errors(errorsCopy);
    // Only these handles reach the host, never another inheritable handle
    // this process holds at the moment (another host's channel, say).
    std::vector<HANDLE> inherited{theirs.get()};
    if (errors.get())
        inherited.push_back(errors.get());
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)
        || !::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                        inherited.size() * sizeof(HANDLE), nullptr, nullptr))
        return Error{kHostNotStarted, "无法启动编码器宿主程序 " + kd::win::pathText(options_.program) + "："
                                          + kd::win::errorText(::GetLastError())};

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = theirs.get();
    startup.StartupInfo.hStdOutput = errors.get();
    startup.StartupInfo.hStdError = errors.get();
    startup.lpAttributeList = list;

    const std::wstring program = options_.program.native();
    std::wstring commandLine = L"\"" + program + L"\" " + kd::win::toWide(baseName_);
    PROCESS_INFORMATION started{};
    // Suspended until it is in the job, so not one instruction runs outside it.
    const BOOL ok = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                     CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                     nullptr, &startup.StartupInfo, &started);
    const DWORD error = ::GetLastError();
    ::DeleteProcThreadAttributeList(list);
    if (!ok)
        return Error{kHostNotStarted,
                     "无法启动编码器宿主程序 " + kd::win::pathText(options_.program) + "：" + kd::win::errorText(error)};
    // Without the job (a system that refuses nested jobs) the host still ends
    // when its channel closes, unless a library call holds it.
    if (job_)
        ::AssignProcessToJobObject(handle(job_), started.hProcess);
    ::ResumeThread(started.hThread);
    ::CloseHandle(started.hThread);

    process_ = started.hProcess;
    pipe_ = ours.release();
    loadedInHost_ = false;
    return {};
}

void HostCaller::stop()
{
    if (pipe_) {
        ::CloseHandle(handle(pipe_));  // the host ends when its channel closes
        pipe_ = nullptr;
    }
    if (process_) {
        // A host stuck in a library call does not see its channel close.
        ::TerminateProcess(handle(process_), 1);
        ::WaitForSingleObject(handle(process_), INFINITE);
        ::CloseHandle(handle(process_));
        process_ = nullptr;
    }
    loadedInHost_ = false;
}

Error HostCaller::hostDied(const std::string& function)
{
    // Its pipe breaks as it exits, a moment before the process is signalled;
    // a host that has not ended by then is ended, not waited for.
    std::string how = "异常退出";
    if (process_ && ::WaitForSingleObject(handle(process_), wire::kStallMs) == WAIT_OBJECT_0) {
        DWORD code = 0;
        if (::GetExitCodeProcess(handle(process_), &code))
            how += "（" + exitText(code) + "）";
        ::CloseHandle(handle(process_));
        process_ = nullptr;
    }
    stop();
    return Error{kLibraryCrashed, "编码器库 " + file_ + " 在 " + function + " 中" + how + "。"};
}

Result<std::string> HostCaller::exchange(const std::string& request, const std::string& function)
{
    if (!wire::writeFrame(pipe_, wire::Direction::Request, request))
        return hostDied(function);
    wire::FrameRead answer = wire::readFrame(pipe_, wire::Direction::Response, waitLimit(options_.timeLimit));
    switch (answer.end) {
    case wire::FrameRead::End::Frame:
        return std::move(answer.payload);
    case wire::FrameRead::End::TimedOut:
        return timedOut(function);
    case wire::FrameRead::End::Garbage:
    case wire::FrameRead::End::Stalled:
        return brokenChannel(function, answer.problem);
    case wire::FrameRead::End::Closed:
        break;
    }
    return hostDied(function);
}

} // namespace kd::enc
