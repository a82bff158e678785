/*
 * Carries out the steps of a file replace with Win32 calls, and names the Windows error codes the
 * sequence tests for or reports.
 */
#include "core/platform/atomic_replace_os.h"

#include "core/platform/system_error.h"

#include <windows.h>

namespace kd::platform::os {

namespace {

HANDLE handle(const File& f) { return reinterpret_cast<HANDLE>(f.native()); }

} // namespace

int createNew(const std::filesystem::path& temp, File& made)
{
    const HANDLE h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW signals failure with this value, not with a null handle.
    if (h == INVALID_HANDLE_VALUE)
        return lastError();
    made = File(reinterpret_cast<NativeFile>(h));
    return 0;
}

// With 1 MiB at most per write, a text of 2.5 MiB takes at least three: 1, 1 and 0.5 MiB.
std::size_t mostPerWrite() { return 1u << 20; }

int syncFile(const File& file) { return ::FlushFileBuffers(handle(file)) ? 0 : lastError(); }

int renameOver(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // Without the first flag the move fails when the target exists; the second holds the return
    // until the move is flushed.
    return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0
                                                                                                       : lastError();
}

bool nameTaken(int error)
{
    return static_cast<DWORD>(error) == ERROR_FILE_EXISTS || static_cast<DWORD>(error) == ERROR_ALREADY_EXISTS;
}

int noRoomError() { return ERROR_DISK_FULL; }

int shortFileError() { return ERROR_WRITE_FAULT; }

} // namespace kd::platform::os
