#pragma once
// What starting the encoder host differs in between systems, made once in
// host_caller_posix.cpp and once in host_caller_win.cpp.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kd::enc::host_os {

// The host program's file name beside the module.
extern const char* const kProgramName;
// KEYDESK_ENCODER_HOST, or empty when unset or empty.
std::filesystem::path programFromEnvironment();
// The environment the host gets; none: the module's own.
std::optional<std::vector<std::string>> hostEnvironment();
// Whether a channel that closed before its answer is followed by a wait for
// the host's end up to the call's limit (a library may close it and run on),
// rather than reported at once as the host's end.
extern const bool kClosedChannelWaitsForTheLimit;

} // namespace kd::enc::host_os
