#pragma once
// What the encoder host does differently on each system, made once in
// host_posix.cpp and once in host_win.cpp; main.cpp holds the rest.

#include "core/encoder/channel.h"

#include <filesystem>

namespace kd::enc::host {

// Readies this process for a vendor library - faults end it at once, it ends
// with the module - and moves the channel off standard input to where the
// library cannot reach it by habit. The channel, or channel::kNone.
channel::Handle prepare();

// Lets the library at `file` load its own dependencies from its folder when
// the system needs telling.
void allowDependenciesFrom(const std::filesystem::path& file);

} // namespace kd::enc::host
