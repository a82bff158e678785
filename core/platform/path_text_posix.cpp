#include "core/platform/path_text.h"

namespace kd::platform {

// Paths are bytes here, and the desk's are UTF-8.
std::string pathText(const std::filesystem::path& p) { return p.string(); }
std::filesystem::path pathFromText(const std::string& text) { return std::filesystem::path(text); }

} // namespace kd::platform
