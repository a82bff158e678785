#pragma once
// The frames the card modules and the encoder host exchange over their
// channel: a 4-byte word naming the protocol, its version and the frame's
// direction, a 32-bit length, then the payload. Only the codec, pure and the
// same on every system; moving frames over the channel is channel.h's. Both
// ends are built from this one file, so they always agree. The word and the length bound are
// what lets a module refuse at its first wrong byte whatever else reaches the
// channel - a library's log line, an echo of the request, a huge length.
//
//   request:  kind (1 byte: load | call | lookup), the library's full path
//             (load), the Call (call): function, shape, numbers, buffers with
//             their capacities, or an exported name (lookup: whether the
//             loaded library has it; nothing of it is called)
//   response: an error code (0: none) and message, or the Reply

#include "core/encoder/call.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kd::enc::wire {

enum class Kind : std::uint8_t { Load = 1, Call = 2, Lookup = 3 };

struct Request {
    Kind kind = Kind::Call;
    std::string libraryPath;  // Load
    kd::enc::Call call;       // Call; Lookup: call.function alone
};

struct Response {
    int error = 0;  // a CallError, or 0
    std::string message;
    kd::enc::Reply reply;
};

// Frames are small; anything larger than this is a broken peer.
constexpr std::uint32_t kMaxFrame = 1u << 20;
constexpr std::size_t kHeaderSize = 8;
// A frame is written whole in one go, so once its first byte came the rest
// follows at once or never: silence this long inside a frame ends the wait.
constexpr int kStallMs = 2000;

// Which way a frame goes; each has its own word, so the module never takes
// its own request back for an answer.
enum class Direction : std::uint8_t { Request, Response };

std::string encode(const Request& request);
std::string encode(const Response& response);
// Parse one payload (without its header); nothing when malformed.
std::optional<Request> decodeRequest(const std::string& payload);
std::optional<Response> decodeResponse(const std::string& payload);

// The header of a frame of `size` bytes going `direction`.
std::string header(Direction direction, std::uint32_t size);

// Takes one frame in as its bytes come, checking each: a byte of the word
// that is wrong, or a length over kMaxFrame, makes it Bad there and then.
class FrameReader {
public:
    enum class State { More, Done, Bad };
    explicit FrameReader(Direction expected) : expected_(expected) {}
    // At most this many bytes belong to the frame still: never read past it.
    std::size_t wanted() const;
    State feed(const char* data, std::size_t size);
    bool started() const { return got_ > 0; }
    std::size_t received() const { return got_; }
    // What was wrong, for a message (Bad only).
    const std::string& problem() const { return problem_; }
    // How far a frame that stopped got, for a message.
    std::string incomplete() const;
    std::string takePayload() { return std::move(payload_); }

private:
    Direction expected_;
    State state_ = State::More;
    unsigned char header_[kHeaderSize] = {};
    std::size_t got_ = 0;  // bytes of the frame so far, header included
    std::uint32_t size_ = 0;
    std::string payload_;
    std::string problem_;
};

// A whole frame as it goes out, header and payload; nothing when the
// payload is over kMaxFrame.
std::optional<std::string> frameOf(Direction direction, const std::string& payload);

// One whole frame from a blocking stream, read with `readSome(buffer, most)`,
// which gives the bytes it read, 0 at the end or on a failure. Nothing on
// the stream's end, a broken or a malformed frame.
using ReadSome = std::function<std::size_t(char* buffer, std::size_t most)>;
std::optional<std::string> readWhole(Direction expected, const ReadSome& readSome);

} // namespace kd::enc::wire
