#pragma once
// A path as messages show it: UTF-8 on every system (on Windows from the
// wide path, so C:\酒店\ survives whatever the ANSI code page is).

#include <filesystem>
#include <string>

namespace kd::platform {

std::string pathText(const std::filesystem::path& p);
// And back: what pathText() gave, or a path that crossed a channel as text.
std::filesystem::path pathFromText(const std::string& text);

} // namespace kd::platform
