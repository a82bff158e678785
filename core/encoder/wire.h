#pragma once
// The frames the card modules and the encoder host exchange over their
// channel: a 32-bit length, then the payload. Plain C++, both ends built from
// this one file, so they always agree.
//
//   request:  kind (1 byte: load | call), the library's full path (load) or
//             the Call (call): function, shape, numbers, buffers with their
//             capacities
//   response: an error code (0: none) and message, or the Reply

#include "core/encoder/call.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kd::enc::wire {

enum class Kind : std::uint8_t { Load = 1, Call = 2 };

struct Request {
    Kind kind = Kind::Call;
    std::string libraryPath;  // Load
    kd::enc::Call call;       // Call
};

struct Response {
    int error = 0;  // a CallError, or 0
    std::string message;
    kd::enc::Reply reply;
};

// Frames are small; anything larger than this is a broken peer.
constexpr std::uint32_t kMaxFrame = 1u << 20;

std::string encode(const Request& request);
std::string encode(const Response& response);
// Parse one payload (without its length prefix); nothing when malformed.
std::optional<Request> decodeRequest(const std::string& payload);
std::optional<Response> decodeResponse(const std::string& payload);

// Blocking frame I/O on a file descriptor (POSIX) or handle value. read()
// gives nothing on end of file, a broken or malformed frame.
bool writeFrame(int fd, const std::string& payload);
std::optional<std::string> readFrame(int fd);

} // namespace kd::enc::wire
