// The desk's files on Windows: wide paths throughout (the desk may sit in a
// folder such as C:\酒店\desk), FlushFileBuffers and MoveFileExW for the
// atomic replace, LockFileEx for the lock.

#include "sim/desk/desk_file.h"

#include "core/encoder/win_text.h"

#include <algorithm>
#include <string>

#include <windows.h>

namespace kd::sim::store {

namespace {

std::string failure(const char* what, const std::filesystem::path& p, DWORD code)
{
    return std::string(what) + " " + pathText(p) + ": " + kd::win::errorText(code);
}

// Every process on the desk opens these files with full sharing: the lock,
// not the sharing mode, keeps writers apart.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

} // namespace

std::filesystem::path deskDirectory()
{
    if (const std::wstring dir = kd::win::environment(L"CARD_SIM_DIR"); !dir.empty())
        return dir;
    if (const std::wstring local = kd::win::environment(L"LOCALAPPDATA"); !local.empty())
        return std::filesystem::path(local) / L"keydesk-sim";
    return {};
}

std::string pathText(const std::filesystem::path& p)
{
    return kd::win::pathText(p);
}

bool readWhole(const std::filesystem::path& p, std::string& out, std::string* error)
{
    out.clear();
    const HANDLE file = ::CreateFileW(p.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND)
            return true;
        if (error)
            *error = failure("cannot open", p, code);
        return false;
    }
    char chunk[4096];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file, chunk, sizeof chunk, &n, nullptr)) {
            if (error)
                *error = failure("cannot read", p, ::GetLastError());
            ::CloseHandle(file);
            return false;
        }
        if (n == 0)
            break;
        out.append(chunk, n);
    }
    ::CloseHandle(file);
    return true;
}

bool writeAtomically(const std::filesystem::path& p, const std::string& text, std::string* error)
{
    // Only the lock holder writes, so one temporary name is enough.
    const auto tmp = std::filesystem::path(p.native() + L".tmp");
    const HANDLE file = ::CreateFileW(tmp.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (error)
            *error = failure("cannot create", tmp, ::GetLastError());
        return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 20));
        if (!::WriteFile(file, text.data() + done, chunk, &n, nullptr)) {
            if (error)
                *error = failure("cannot write", tmp, ::GetLastError());
            ::CloseHandle(file);
            return false;
        }
        done += n;
    }
    // Flushed before the rename so a crash leaves the old or the new desk.
    const bool flushed = ::FlushFileBuffers(file);
    const DWORD flushError = ::GetLastError();
    ::CloseHandle(file);
    if (!flushed) {
        if (error)
            *error = failure("cannot write", tmp, flushError);
        return false;
    }
    if (!::MoveFileExW(tmp.c_str(), p.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        if (error)
            *error = failure("cannot replace", p, ::GetLastError());
        return false;
    }
    return true;
}

DeskLock::DeskLock(const std::filesystem::path& dir)
{
    const auto p = dir / L"desk.lock";
    const HANDLE file = ::CreateFileW(p.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error_ = failure("cannot open", p, ::GetLastError());
        return;
    }
    // The first byte, exclusively, waiting for it; the byte need not exist.
    OVERLAPPED at{};
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
        error_ = failure("cannot lock", p, ::GetLastError());
        ::CloseHandle(file);
        return;
    }
    handle_ = file;
}

DeskLock::~DeskLock()
{
    if (!handle_)
        return;
    OVERLAPPED at{};
    ::UnlockFileEx(static_cast<HANDLE>(handle_), 0, 1, 0, &at);
    ::CloseHandle(static_cast<HANDLE>(handle_));
}

bool DeskLock::held() const
{
    return handle_ != nullptr;
}

} // namespace kd::sim::store
