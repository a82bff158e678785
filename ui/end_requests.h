#pragma once
// A request that the program end (the clerk logs out: SIGTERM, SIGHUP)
// reaches the window thread as a call, so a window can end its card work in
// order rather than where the signal found it.

#include <functional>

class QObject;

namespace kd::ui {

// Calls `ended(signal)` on `context`'s thread for each request, for as long
// as `context` lives. Nothing on systems that send none.
void whenAskedToEnd(QObject* context, std::function<void(int signal)> ended);

} // namespace kd::ui
