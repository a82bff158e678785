// The channel on Windows: a named pipe of our own, overlapped at the module's
// end so a wait can be given up, plain at the host's end.

#include "core/encoder/channel.h"

#include "core/platform/win_text.h"

#include <algorithm>
#include <atomic>

#include <windows.h>

namespace kd::enc::channel {

using Clock = std::chrono::steady_clock;

namespace {

HANDLE handleOf(Handle end) { return reinterpret_cast<HANDLE>(end); }

// A pipe name no other process uses: ours, numbered, and refused by the
// system if it exists already (FILE_FLAG_FIRST_PIPE_INSTANCE).
std::wstring pipeName()
{
    static std::atomic<unsigned> serial{0};
    return L"\\\\.\\pipe\\keydesk-encoder-host-" + std::to_wstring(::GetCurrentProcessId()) + L"-"
           + std::to_wstring(++serial) + L"-" + std::to_wstring(::GetTickCount64());
}

enum class Io { Done, Failed, TimedOut };

// Moves all of `size` bytes through the pipe - or, given `some`, whatever
// one transfer brings and puts its count there - waiting at most until
// `deadline` (GetTickCount64 time; 0: no limit). Each transfer is issued
// with its own event, which works on pipes opened for overlapped I/O (the
// module's end, so it can give up) and on plain ones (the host's end).
Io transfer(HANDLE pipe, bool reading, char* data, std::size_t size, ULONGLONG deadline, std::size_t* some = nullptr)
{
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event)
        return Io::Failed;
    Io result = Io::Done;
    while (size > 0 && result == Io::Done) {
        OVERLAPPED ov{};
        ov.hEvent = event;
        ::ResetEvent(event);
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 0x10000));
        BOOL ok = reading ? ::ReadFile(pipe, data, chunk, nullptr, &ov) : ::WriteFile(pipe, data, chunk, nullptr, &ov);
        bool late = false;
        if (!ok && ::GetLastError() == ERROR_IO_PENDING) {
            DWORD wait = INFINITE;
            if (deadline != 0) {
                const ULONGLONG now = ::GetTickCount64();
                wait = now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 0x7FFFFFFF));
            }
            if (::WaitForSingleObject(event, wait) != WAIT_OBJECT_0) {
                ::CancelIoEx(pipe, &ov);
                late = true;
            }
            ok = TRUE;
        }
        DWORD moved = 0;
        // Also for a cancelled transfer: `ov` and `data` must outlive it.
        if (ok)
            ok = ::GetOverlappedResult(pipe, &ov, &moved, TRUE);
        if (!ok || moved == 0)
            result = late ? Io::TimedOut : Io::Failed;
        data += moved;
        size -= moved;
        if (some && result == Io::Done) {
            *some = moved;
            break;
        }
    }
    ::CloseHandle(event);
    return result;
}

// Reads one frame within `limitMs`.
FrameRead readWithin(HANDLE pipe, wire::Direction direction, DWORD limitMs)
{
    const ULONGLONG deadline = ::GetTickCount64() + limitMs + 1;
    ULONGLONG stallAt = 0;  // set by the frame's first byte
    wire::FrameReader frame(direction);
    FrameRead read;
    char buffer[4096];
    for (;;) {
        const bool stallFirst = stallAt != 0 && stallAt < deadline;
        const std::size_t want = std::min(frame.wanted(), sizeof buffer);
        std::size_t got = 0;
        switch (transfer(pipe, true, buffer, want, stallFirst ? stallAt : deadline, &got)) {
        case Io::TimedOut:
            read.end = stallFirst ? FrameRead::End::Stalled : FrameRead::End::TimedOut;
            read.problem = frame.incomplete();
            return read;
        case Io::Failed:
            read.end = FrameRead::End::Closed;
            return read;
        case Io::Done:
            break;
        }
        if (stallAt == 0)
            stallAt = ::GetTickCount64() + wire::kStallMs;
        switch (frame.feed(buffer, got)) {
        case wire::FrameReader::State::Done:
            read.end = FrameRead::End::Frame;
            read.payload = frame.takePayload();
            return read;
        case wire::FrameReader::State::Bad:
            read.end = FrameRead::End::Garbage;
            read.problem = frame.problem();
            return read;
        case wire::FrameReader::State::More:
            break;
        }
    }
}

} // namespace

Result<Pair> open(std::chrono::milliseconds)
{
    // Writes from our end are bounded by the host reading: a host that stops
    // reading is ended at the time limit of the answer it owes.
    const std::wstring name = pipeName();
    const HANDLE ours =
        ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0x10000,
                           0x10000, 0, nullptr);
    if (ours == INVALID_HANDLE_VALUE)
        return Error{kd::platform::kCannotStart, kd::win::errorText(::GetLastError())};
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE theirs =
        ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, 0, nullptr);
    if (theirs == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(ours);
        return Error{kd::platform::kCannotStart, kd::win::errorText(error)};
    }
    return Pair{reinterpret_cast<Handle>(ours), reinterpret_cast<Handle>(theirs)};
}

void close(Handle end)
{
    if (end != kNone)
        ::CloseHandle(handleOf(end));
}

bool writeFrame(Handle end, wire::Direction direction, const std::string& payload)
{
    std::optional<std::string> frame = wire::frameOf(direction, payload);
    return frame && transfer(handleOf(end), false, frame->data(), frame->size(), 0) == Io::Done;
}

// The blocking read is the host's: its end is a plain handle.
std::optional<std::string> readFrame(Handle end, wire::Direction direction)
{
    return wire::readWhole(direction, [pipe = handleOf(end)](char* data, std::size_t most) {
        DWORD got = 0;
        return ::ReadFile(pipe, data, static_cast<DWORD>(most), &got, nullptr) ? std::size_t(got) : std::size_t(0);
    });
}

std::optional<std::string> readRequest(Handle end)
{
    return readFrame(end, wire::Direction::Request);
}

bool writeAnswer(Handle end, const std::string& payload)
{
    const auto frame = wire::frameOf(wire::Direction::Response, payload);
    if (!frame)
        return false;
    const char* data = frame->data();
    std::size_t left = frame->size();
    while (left > 0) {
        DWORD put = 0;
        if (!::WriteFile(handleOf(end), data, static_cast<DWORD>(std::min<std::size_t>(left, 0x10000)), &put, nullptr)
            || put == 0)
            return false;
        data += put;
        left -= put;
    }
    return true;
}

// The host's end shows on the pipe, which breaks as it exits; the process
// itself is not waited on here.
FrameRead readFrame(Handle end, wire::Direction direction, Clock::time_point deadline, kd::platform::Process&)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return readWithin(handleOf(end), direction, static_cast<DWORD>(std::clamp<long long>(left, 0, 0x7FFFFFFF)));
}

} // namespace kd::enc::channel
