// Child processes on Windows: CreateProcessW, suspended until the child is in
// a job object of its own that ends it when this process ends (or drops it),
// handed exactly the handles meant for it.

#include "core/platform/process.h"

#include "core/platform/win_text.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <windows.h>

namespace kd::win {

// An unhandled exception ends a child that asks for it with the exception's
// code; these are the ones a faulty library is likely to cause.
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

} // namespace kd::win

namespace kd::platform {

using Clock = std::chrono::steady_clock;

namespace {

HANDLE handleOf(NativeHandle h) { return reinterpret_cast<HANDLE>(h); }

// Handles that close themselves on every way out of start().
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

std::wstring quoted(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    for (const wchar_t c : argument) {
        if (c == L'"')
            out += L'\\';
        out += c;
    }
    return out + L"\"";
}

} // namespace

struct Process::State {
    HANDLE process = nullptr;
    HANDLE job = nullptr;
    std::optional<DWORD> exitCode;

    bool collect(DWORD waitMs)
    {
        if (exitCode)
            return true;
        if (::WaitForSingleObject(process, waitMs) != WAIT_OBJECT_0)
            return false;
        DWORD code = 0;
        if (::GetExitCodeProcess(process, &code))
            exitCode = code;
        return true;
    }

    ~State()
    {
        if (process) {
            if (!collect(0)) {
                ::TerminateProcess(process, 1);
                ::WaitForSingleObject(process, INFINITE);
            }
            ::CloseHandle(process);
        }
        if (job)
            ::CloseHandle(job);
    }
};

Process::Process(std::unique_ptr<State> state) : state_(std::move(state)) {}
Process::Process(Process&& other) noexcept = default;
Process& Process::operator=(Process&& other) noexcept = default;
Process::~Process() = default;

Result<Process> Process::start(const ProcessStart& how)
{
    auto state = std::make_unique<State>();
    // Without the job (a system that refuses nested jobs) the child is still
    // ended by this object, just not when this process dies first.
    if (HANDLE job = ::CreateJobObjectW(nullptr, nullptr)) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags =
            JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
        ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        state->job = job;
    }

    // The child writes what it prints where we write ours, if anywhere.
    HANDLE errorsCopy = nullptr;
    const HANDLE self = ::GetCurrentProcess();
    if (const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE); err && err != INVALID_HANDLE_VALUE) {
        if (!::DuplicateHandle(self, err, self, &errorsCopy, 0, TRUE, DUPLICATE_SAME_ACCESS))
            errorsCopy = nullptr;
    }
    Owned errors(errorsCopy);
    // Only these handles reach the child, never another inheritable handle
    // this process holds at the moment (another child's channel, say).
    std::vector<HANDLE> inherited;
    if (how.input != kNoHandle)
        inherited.push_back(handleOf(how.input));
    if (how.output != kNoHandle)
        inherited.push_back(handleOf(how.output));
    if (how.error != kNoHandle && how.error != how.output)
        inherited.push_back(handleOf(how.error));
    if (errors.get())
        inherited.push_back(errors.get());
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)
        || (!inherited.empty()
            && !::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                            inherited.size() * sizeof(HANDLE), nullptr, nullptr)))
        return Error{kCannotStart, kd::win::errorText(::GetLastError())};

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = how.input != kNoHandle ? handleOf(how.input) : nullptr;
    startup.StartupInfo.hStdOutput = how.output != kNoHandle ? handleOf(how.output) : errors.get();
    startup.StartupInfo.hStdError = how.error != kNoHandle ? handleOf(how.error) : errors.get();
    startup.lpAttributeList = list;

    const std::wstring program = how.program.native();
    std::wstring commandLine = L"\"" + program + L"\"";
    for (const std::string& argument : how.arguments)
        commandLine += L" " + quoted(kd::win::toWide(argument));
    std::wstring environment;
    DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT;
    if (how.environment) {
        for (const std::string& entry : *how.environment)
            environment += kd::win::toWide(entry) + L'\0';
        environment += L'\0';
        flags |= CREATE_UNICODE_ENVIRONMENT;
    }
    PROCESS_INFORMATION started{};
    // Suspended until it is in the job, so not one instruction runs outside it.
    const BOOL ok = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, !inherited.empty(), flags,
                                     how.environment ? environment.data() : nullptr, nullptr, &startup.StartupInfo,
                                     &started);
    const DWORD error = ::GetLastError();
    ::DeleteProcThreadAttributeList(list);
    if (!ok)
        return Error{kCannotStart, kd::win::errorText(error)};
    if (state->job)
        ::AssignProcessToJobObject(state->job, started.hProcess);
    ::ResumeThread(started.hThread);
    ::CloseHandle(started.hThread);
    state->process = started.hProcess;
    return Process(std::move(state));
}

bool Process::ended()
{
    return state_->collect(0);
}

bool Process::waitUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return state_->collect(static_cast<DWORD>(std::clamp<long long>(left, 0, 0x7FFFFFFF)));
}

void Process::kill()
{
    if (!state_->collect(0)) {
        ::TerminateProcess(state_->process, 1);
        state_->collect(INFINITE);
    }
}

std::optional<std::string> Process::endText() const
{
    if (!state_->exitCode)
        return std::nullopt;
    return kd::win::exitText(*state_->exitCode);
}

std::optional<int> Process::exitCode() const
{
    if (!state_->exitCode)
        return std::nullopt;
    return static_cast<int>(*state_->exitCode);
}

NativeHandle Process::endHandle() const
{
    return reinterpret_cast<NativeHandle>(state_->process);
}

// A Windows log-off reaches the windows as a session end, which Qt handles.
NativeHandle endRequests() { return kNoHandle; }
int takeEndRequest() { return 0; }

} // namespace kd::platform
