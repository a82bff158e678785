#pragma once
// Window commands run on the window thread and block it while an encoder call
// or a PMS exchange runs. runCommand() shows the busy cursor meanwhile and
// makes sure a second command never starts on top of the first: clicks and
// keys that queued up while the window was blocked are delivered before the
// guard is lifted, and are dropped.

#include <functional>

namespace kd::ui {

// Runs `command` unless another command is running; returns whether it ran.
bool runCommand(const std::function<void()>& command);
bool commandRunning();

} // namespace kd::ui
