#pragma once
// Whether a windowed program can open its window, found out first thing: a
// program started with no display (over ssh, from a service) must end before
// it reads hotel.ini, starts an encoder host or asks the PMS anything, and
// say so in one line the administrator can act on - not abort inside Qt with
// a core dump after the PMS already had a request.

#include <QApplication>
#include <QByteArray>

#include <functional>
#include <memory>

namespace kd::ui {

// The exit status of every windowed program that found no display to open
// its window on; nothing was read or sent. (2 is the launcher's, 0 and 1
// read's.)
inline constexpr int kExitNoDisplay = 3;

// Why the environment leaves a Linux program no display, in words for the
// administrator; empty when it names one. `variable` gives a variable's value
// (empty when not set). A QT_QPA_PLATFORM naming a platform that draws
// without one (offscreen, vnc, ...) is enough; else DISPLAY or
// WAYLAND_DISPLAY must be set.
QByteArray missingDisplay(const std::function<QByteArray(const char*)>& variable);

// Opens the program's Qt application, Qt seeing only the program's name and
// its windows' name ("-name", see window_name.h): the programs take no
// command line, Qt's options included. When no window can open - the
// environment names no display, or Qt cannot reach the one it names - the
// program ends here with one line on standard error and kExitNoDisplay.
// The application lives as long as the returned object.
std::unique_ptr<QApplication> openDisplay(int argc, char** argv);

} // namespace kd::ui
