#pragma once
// Starting a child program and waiting for its end with a deadline, without
// Qt: posix_spawn and a process descriptor (pidfd) on Linux, CreateProcessW
// in a job object of its own on Windows. The encoder host is started this
// way.

#include "core/result/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kd::platform {

// A descriptor on POSIX, a HANDLE on Windows.
using NativeHandle = std::intptr_t;
constexpr NativeHandle kNoHandle = -1;

// Error codes, in a range of their own (700) among the suite's codes.
enum ProcessError {
    kCannotStart = 700,  // the system refused to start it; the message is its reason
    kNotExecutable,      // the system cannot run programs of this kind (a 32-bit one on a kernel without 32-bit support)
};

struct ProcessStart {
    std::filesystem::path program;
    std::vector<std::string> arguments;  // after the program's own name, UTF-8
    // Every variable as NAME=value; none: this process's own.
    std::optional<std::vector<std::string>> environment;
    // The child's standard input. Besides it the child gets this process's
    // standard error (on Windows also as its standard output unless `output`
    // is given) and, on Windows, no other handle.
    NativeHandle input = kNoHandle;
    // The child's standard output; none: as above.
    NativeHandle output = kNoHandle;
    // The child's standard error; none: this process's own.
    NativeHandle error = kNoHandle;
};

class Process {
public:
    static Result<Process> start(const ProcessStart& how);

    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    // Ends the child if it still runs, and waits for it.
    ~Process();

    // Whether it has ended; collects its end without waiting.
    bool ended();
    // Waits for its end no later than `deadline`; whether it ended.
    bool waitUntil(std::chrono::steady_clock::time_point deadline);
    // Ends it at once if it still runs, and collects its end.
    void kill();
    // How it ended, for a message ("信号 11 SIGSEGV", "退出码 3",
    // "异常 0xC0000005 EXCEPTION_ACCESS_VIOLATION"); nothing while it runs or
    // when it ended unseen.
    std::optional<std::string> endText() const;
    // Its exit status when it ended by exiting; nothing while it runs, when
    // it ended unseen or (POSIX) by a signal.
    std::optional<int> exitCode() const;
    // Ready when the child ends, for a wait alongside other handles: a pidfd
    // (kNoHandle before Linux 5.3) or the process HANDLE.
    NativeHandle endHandle() const;

private:
    struct State;
    explicit Process(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Requests that this process end - SIGTERM or SIGHUP, as a log-out sends
// them - are turned into one byte each (the signal's number) on a descriptor
// a window can watch: the program then ends its card work in order instead
// of where the signal found it. kNoHandle where the system sends none.
NativeHandle endRequests();
// The next request's signal number, once endRequests() turned readable.
int takeEndRequest();

} // namespace kd::platform
