#pragma once
// How the issuing module ends when it is asked to (SIGTERM, SIGHUP: the clerk
// logs out) instead of where the signal found it.

#include <chrono>
#include <functional>

namespace kd::lock {

class LockWindow;

// On a request to end, the window closes - at once, or once the card under
// way has ended. A card write still running after `within` is given up:
// journalled as unknown, its report kept for the next start; then
// `exitNow(signal)` ends the program.
void endWhenAsked(LockWindow& window, std::chrono::milliseconds within, std::function<void(int signal)> exitNow);

} // namespace kd::lock
