// The channel on POSIX: a stream socket pair. The module's end polls the
// socket and the host's process descriptor together, so the host's end is
// seen on its process even while a child of its library holds the socket.

#include "core/encoder/channel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace kd::enc::channel {

using Clock = std::chrono::steady_clock;

namespace {

// Without a process descriptor a wait looks at the host this often.
constexpr int kReapPollMs = 20;

int fdOf(Handle end) { return static_cast<int>(end); }

// Milliseconds from now to `until` for poll(), rounded up, at least 0.
int msUntil(Clock::time_point until)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 0x7fffffff));
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL: a peer that died must not kill us with SIGPIPE.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// What one read() gives, retried on a signal; 0 at the end or on a failure.
std::size_t readSome(int fd, char* data, std::size_t most)
{
    for (;;) {
        const ssize_t n = ::read(fd, data, most);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

} // namespace

Result<Pair> open(std::chrono::milliseconds sendLimit)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return Error{kd::platform::kCannotStart, std::strerror(errno)};
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(sendLimit.count() / 1000);
    limit.tv_usec = static_cast<suseconds_t>(sendLimit.count() % 1000 * 1000);
    ::setsockopt(pair[0], SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return Pair{pair[0], pair[1]};
}

void close(Handle end)
{
    if (end != kNone)
        ::close(fdOf(end));
}

bool writeFrame(Handle end, wire::Direction direction, const std::string& payload)
{
    const auto frame = wire::frameOf(direction, payload);
    return frame && writeAll(fdOf(end), frame->data(), frame->size());
}

std::optional<std::string> readFrame(Handle end, wire::Direction direction)
{
    return wire::readWhole(direction, [fd = fdOf(end)](char* data, std::size_t most) { return readSome(fd, data, most); });
}

std::optional<std::string> readRequest(Handle end)
{
    return readFrame(end, wire::Direction::Request);
}

bool writeAnswer(Handle end, const std::string& payload)
{
    return writeFrame(end, wire::Direction::Response, payload);
}

FrameRead readFrame(Handle end, wire::Direction direction, Clock::time_point deadline, kd::platform::Process& peer)
{
    const int fd = fdOf(end);
    const int pidfd = static_cast<int>(peer.endHandle());
    wire::FrameReader frame(direction);
    FrameRead read;
    std::optional<Clock::time_point> stallAt;  // set by the frame's first byte
    char buffer[4096];
    for (;;) {
        const bool stallFirst = stallAt && *stallAt < deadline;
        const Clock::time_point until = stallFirst ? *stallAt : deadline;
        pollfd ready[2] = {{fd, POLLIN, 0}, {pidfd, POLLIN, 0}};
        const int wait = pidfd >= 0 ? msUntil(until) : std::min(msUntil(until), kReapPollMs);
        const int n = ::poll(ready, pidfd >= 0 ? 2 : 1, wait);
        if (n < 0 && errno == EINTR)
            continue;
        if (ready[0].revents != 0) {
            // What the peer wrote before it ended is taken first.
            const ssize_t got = ::recv(fd, buffer, std::min(frame.wanted(), sizeof buffer), MSG_DONTWAIT);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0) {
                read.end = FrameRead::End::Closed;
                return read;
            }
            if (!stallAt)
                stallAt = Clock::now() + std::chrono::milliseconds(wire::kStallMs);
            switch (frame.feed(buffer, static_cast<std::size_t>(got))) {
            case wire::FrameReader::State::Done:
                read.end = FrameRead::End::Frame;
                read.payload = frame.takePayload();
                return read;
            case wire::FrameReader::State::Bad:
                read.end = FrameRead::End::Garbage;
                read.problem = frame.problem();
                return read;
            case wire::FrameReader::State::More:
                continue;
            }
        }
        if ((pidfd >= 0 && ready[1].revents != 0) || (pidfd < 0 && peer.ended())) {
            read.end = FrameRead::End::Ended;
            return read;
        }
        if (Clock::now() >= until) {
            read.end = stallFirst ? FrameRead::End::Stalled : FrameRead::End::TimedOut;
            read.problem = frame.incomplete();
            return read;
        }
    }
}

} // namespace kd::enc::channel
