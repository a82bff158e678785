#include "core/platform/system_error.h"

#include "core/platform/win_text.h"

#include <windows.h>

namespace kd::platform {

int lastError() { return static_cast<int>(::GetLastError()); }

std::string reasonText(int error)
{
    switch (static_cast<DWORD>(error)) {
    case ERROR_ACCESS_DENIED: return "没有写入权限";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "磁盘空间不足";
    default: return win::errorText(static_cast<DWORD>(error));
    }
}

// std::filesystem (libstdc++ on mingw-w64) reports what the C runtime said,
// errno values, for most calls; only the system category holds Windows codes.
std::string reasonText(const std::error_code& error)
{
    if (error.category() == std::system_category())
        return reasonText(error.value());
    if (error == std::errc::permission_denied)
        return "没有写入权限";
    if (error == std::errc::no_space_on_device)
        return "磁盘空间不足";
    return error.message();
}

bool isNotFound(int error)
{
    return static_cast<DWORD>(error) == ERROR_FILE_NOT_FOUND || static_cast<DWORD>(error) == ERROR_PATH_NOT_FOUND;
}

bool isNoAccess(int error) { return static_cast<DWORD>(error) == ERROR_ACCESS_DENIED; }

bool isNoSpace(int error)
{
    return static_cast<DWORD>(error) == ERROR_DISK_FULL || static_cast<DWORD>(error) == ERROR_HANDLE_DISK_FULL;
}

} // namespace kd::platform
