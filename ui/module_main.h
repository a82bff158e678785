#pragma once
// Start-up of a card module: the application object and its state, then the
// module's one window; the module ends when that window closes.

#include "core/app/application.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace kd::ui {

using WindowFactory = std::function<std::unique_ptr<QWidget>(kd::app::Application&)>;
// Asked once the window has closed, while it still exists.
using ExitStatus = std::function<int()>;

// Runs the module in the application its main opened with openDisplay (or
// opens it): any command line is ignored. Returns the exit status:
// `exitStatus`'s answer when given, else 0 when the window was closed.
// Benchmark and test aid: KEYDESK_QUIT_AFTER_OPEN=1 asks a module to end
// right after start-up. Nobody is there to close a box, so from then on
// boxes go to standard error instead. True when asked.
bool quitAfterOpenAsked();

int runModule(int argc, char** argv, const WindowFactory& makeWindow, const ExitStatus& exitStatus = {});


} // namespace kd::ui
