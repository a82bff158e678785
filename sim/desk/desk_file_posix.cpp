// The desk's default folder on POSIX: the XDG state folder.

#include "sim/desk/desk_file.h"

#include <cstdlib>

namespace kd::sim::store {

std::filesystem::path deskDirectory()
{
    if (const char* dir = std::getenv("CARD_SIM_DIR"); dir && *dir)
        return dir;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::filesystem::path(state) / "keydesk-sim";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "state" / "keydesk-sim";
    return {};
}

const char* deskDirectorySources() { return "CARD_SIM_DIR or HOME"; }

} // namespace kd::sim::store
