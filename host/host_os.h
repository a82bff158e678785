#pragma once
// What the encoder host does differently on each system, made once in
// host_posix.cpp and once in host_win.cpp; main.cpp holds the rest.

#include "core/encoder/channel.h"

#include <filesystem>

namespace kd::enc::host {

// Where the module's channel reaches the host: standard input both ways
// (how the module starts a native host), or requests on standard input and
// answers on standard output - how a host under Wine is started, since Wine
// hands a Windows program its standard input for reading only.
enum class ChannelOn { Input, InputAndOutput };

// Readies this process for a vendor library - faults end it at once, it ends
// with the module - and moves the channel off standard input (and output) to
// where the library cannot reach it by habit. Its ends, or kNone in both.
channel::Ends prepare(ChannelOn on);

// Lets the library at `file` load its own dependencies from its folder when
// the system needs telling.
void allowDependenciesFrom(const std::filesystem::path& file);

} // namespace kd::enc::host
