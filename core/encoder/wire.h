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
#include <filesystem>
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

#ifndef _WIN32
// Blocking frame I/O on a file descriptor. read()
// gives nothing on end of file, a broken or malformed frame.
bool writeFrame(int fd, const std::string& payload);
std::optional<std::string> readFrame(int fd);
#else
// Frame I/O on a pipe HANDLE, opened for overlapped I/O or not. readFrame
// gives up when no whole frame came within `limitMs` (INFINITE: waits) and
// then sets `timedOut`; the pipe is not to be read again after that.
bool writeFrame(void* pipe, const std::string& payload);
std::optional<std::string> readFrame(void* pipe, unsigned long limitMs = 0xFFFFFFFFul, bool* timedOut = nullptr);
#endif

// The library's full path as it crosses to the host: the native bytes on
// POSIX, UTF-8 on Windows (whose paths are UTF-16), so a folder such as
// C:\酒店\keydesk\ arrives as it was.
std::string pathText(const std::filesystem::path& path);
std::filesystem::path pathFromText(const std::string& text);

} // namespace kd::enc::wire
