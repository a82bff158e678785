#pragma once
// keydesk-wine-setup's steps: the clerk's Wine prefix for the maker's
// Windows DLL, its COM ports, and whether the clerk may use those ports.
// main.cpp reads the arguments and runs them; the tests call the pieces.

#include "core/encoder/windows_desk.h"
#include "core/result/result.h"

#include <filesystem>
#include <optional>
#include <string>

namespace kd::wine_setup {

// Exit statuses.
constexpr int kDone = 0;          // set up, or nothing to set up on a Linux desk
constexpr int kFailed = 1;        // a step failed; the last line says what to do
constexpr int kBadArguments = 2;

// The desk from the site file; with `arch`, as if the site file named the
// Windows library of that architecture (a desk being prepared before it is
// switched). Nothing for a desk that uses Linux libraries.
Result<std::optional<enc::WindowsDesk>> deskFor(std::optional<enc::WindowsArch> arch);

// Why the running user cannot open `device` for reading and writing, with
// what the administrator does; empty when they can.
std::string deviceAccessWarning(const std::filesystem::path& device);

// Makes or checks the prefix, maps the COM ports and checks the result,
// printing one line a step. Returns the exit status.
int setUp(const enc::WindowsDesk& desk, bool archFromOption);

} // namespace kd::wine_setup
