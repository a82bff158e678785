#pragma once
// Moving wire.h's frames over the channel between a module and its encoder
// host: a socket pair on POSIX (channel_posix.cpp), a named pipe on Windows
// (channel_win.cpp). The host's end reads and writes plainly; the module's
// end reads each byte as it comes, within the call's time limit, and gives
// up on a frame that began and stalled (wire::kStallMs).

#include "core/encoder/wire.h"
#include "core/platform/process.h"
#include "core/result/result.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kd::enc::channel {

// One end of the channel: a descriptor on POSIX, a HANDLE on Windows.
using Handle = kd::platform::NativeHandle;
constexpr Handle kNone = kd::platform::kNoHandle;

// Where one side reads and writes: the same handle for a duplex channel
// (the socket pair; the named pipe), two for a pair of one-way pipes.
struct Ends {
    Handle in = kNone;
    Handle out = kNone;
};

// The two ends: ours stays here, theirs goes to the host as its standard
// input (inheritable by it alone) and is closed here once it has started.
struct Pair {
    Handle ours = kNone;
    Handle theirs = kNone;
};
// A channel whose writes from our end give up after `sendLimit`, so a host
// that stops reading cannot hold a request past the call's limit. The
// error's message is the system's reason.
Result<Pair> open(std::chrono::milliseconds sendLimit);
void close(Handle end);

// A whole frame, blocking. readFrame gives nothing on the channel's end, a
// broken or malformed frame; the channel is not read again after that.
bool writeFrame(Handle end, wire::Direction direction, const std::string& payload);
std::optional<std::string> readFrame(Handle end, wire::Direction direction);
// The host's side of the same: its end is a plain blocking handle, read and
// written without the module's time keeping (on Windows without an event
// per transfer, which under Wine is a round trip to its server each).
std::optional<std::string> readRequest(Handle end);
bool writeAnswer(Handle end, const std::string& payload);

// How the module's wait for a frame ended.
struct FrameRead {
    enum class End {
        Frame,     // `payload` holds it
        Closed,    // end of file or a broken channel before a whole frame
        Garbage,   // not a frame: `problem` says what came
        Stalled,   // a frame began and stopped for wire::kStallMs
        TimedOut,  // nothing whole by the deadline
        Ended,     // the process at the other end ended
    };
    End end = End::Closed;
    std::string payload;
    std::string problem;
};

// Reads one frame as its bytes come, each checked, until `deadline`. Where
// the system lets the end of `peer` be waited for alongside the channel
// (POSIX), that end ends the wait at once, even while a child of the peer
// holds the channel open.
FrameRead readFrame(Handle end, wire::Direction direction, std::chrono::steady_clock::time_point deadline,
                    kd::platform::Process& peer);

} // namespace kd::enc::channel
