/*
 * Forwards both directions of the path and UTF-8 conversion to the win:: helpers.
 */
#include "core/platform/path_text.h"

#include "core/platform/win_text.h"

namespace kd::platform {

std::string pathText(const std::filesystem::path& p) { return win::pathText(p); }
std::filesystem::path pathFromText(const std::string& text) { return win::pathFromUtf8(text); }

} // namespace kd::platform
