// The desk's default folder on Windows: wide throughout, so the desk may sit
// in a folder such as C:\酒店\desk.

#include "sim/desk/desk_file.h"

#include "core/platform/win_text.h"

namespace kd::sim::store {

std::filesystem::path deskDirectory()
{
    if (const std::wstring dir = kd::win::environment(L"CARD_SIM_DIR"); !dir.empty())
        return dir;
    if (const std::wstring local = kd::win::environment(L"LOCALAPPDATA"); !local.empty())
        return std::filesystem::path(local) / L"keydesk-sim";
    return {};
}

const char* deskDirectorySources() { return "CARD_SIM_DIR or LOCALAPPDATA"; }

} // namespace kd::sim::store
