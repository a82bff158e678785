#pragma once
// What starting the encoder host differs in between systems, made once in
// host_caller_posix.cpp and once in host_caller_win.cpp.

#include "core/encoder/channel.h"
#include "core/encoder/windows_desk.h"
#include "core/platform/process.h"
#include "core/result/result.h"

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

// A maker's Windows DLL on a Linux desk (windows_desk.h): what the desk
// sets, read once a HostCaller; always nothing on Windows itself.
Result<std::optional<WindowsDesk>> windowsDesk();
// Starts the host's Windows build for `desk` under Wine, with the channel
// on its standard input and output; the error says what the administrator
// does. Wine's server is kept running first, so later starts are quick.
Result<kd::platform::Process> startUnderWine(const WindowsDesk& desk, const std::string& baseName,
                                             channel::Handle theirs);
// The DLL's path as the host under Wine names it, once the file is known to
// be a DLL of the desk's architecture.
Result<std::string> pathUnderWine(const WindowsDesk& desk, const std::filesystem::path& file);

} // namespace kd::enc::host_os
