#pragma once
// What the Windows console tests share: where the build put things (found
// from the test program's own folder, so the build tree can be copied to a
// Windows PC and run there), a throwaway hotel folder whose name is not
// ASCII, and environment variables set - wide - and put back.

#include "core/platform/win_text.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <windows.h>

namespace kd::wintest {

namespace fs = std::filesystem;

inline fs::path programFolder()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n < buffer.size()) {
            buffer.resize(n);
            return fs::path(buffer).parent_path();
        }
        buffer.resize(buffer.size() * 2);
    }
}

inline fs::path hostProgram() { return programFolder() / L"keydesk-encoder-host.exe"; }
inline fs::path simLib(const wchar_t* file) { return programFolder().parent_path() / L"sim-lib" / file; }
inline fs::path testLib(const wchar_t* kind, const wchar_t* file)
{
    return programFolder().parent_path() / L"test-lib" / kind / file;
}

inline std::string text(const fs::path& p) { return kd::win::pathText(p); }

// The test program's writer role (main.cpp, --journal-writer; journal_test.cpp).
int journalWriter(const char* goEvent, int writer, std::uint64_t maxBytes, int keep);

// <temp>\kd-win-<pid>-<n>\酒店\keydesk: where a hotel keeps the suite. Removed
// with everything in it; libraries loaded from it must be unloaded first.
class HotelFolder {
public:
    HotelFolder()
    {
        static int serial = 0;
        root_ = fs::temp_directory_path()
                / (L"kd-win-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++serial));
        keydesk_ = root_ / L"酒店" / L"keydesk";
        fs::create_directories(keydesk_);
    }
    ~HotelFolder()
    {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    HotelFolder(const HotelFolder&) = delete;
    HotelFolder& operator=(const HotelFolder&) = delete;

    const fs::path& root() const { return root_; }
    const fs::path& keydesk() const { return keydesk_; }
    // Copies `file` into the keydesk folder (or `into`); gives the copy's path.
    fs::path copy(const fs::path& file, const fs::path& into = {}) const
    {
        const fs::path folder = into.empty() ? keydesk_ : into;
        fs::create_directories(folder);
        const fs::path target = folder / file.filename();
        fs::copy_file(file, target, fs::copy_options::overwrite_existing);
        return target;
    }

private:
    fs::path root_;
    fs::path keydesk_;
};

// Sets (or, with no value, removes) one environment variable for this
// process and the hosts it starts, and puts the old value back after.
class EnvVar {
public:
    EnvVar(const wchar_t* name, std::optional<std::wstring> value) : name_(name)
    {
        if (const wchar_t* old = ::_wgetenv(name))
            old_ = old;
        set(value);
    }
    EnvVar(const wchar_t* name, const fs::path& value) : EnvVar(name, std::optional<std::wstring>(value.native())) {}
    ~EnvVar() { set(old_); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    void set(const std::optional<std::wstring>& value)
    {
        // The C runtime's copy for this process, the system's for the host.
        ::_wputenv((name_ + L"=" + value.value_or(L"")).c_str());
        ::SetEnvironmentVariableW(name_.c_str(), value ? value->c_str() : nullptr);
    }
    std::wstring name_;
    std::optional<std::wstring> old_;
};

// Runs a test body in another working directory and comes back.
class WorkingDir {
public:
    explicit WorkingDir(const fs::path& p) : old_(fs::current_path()) { fs::current_path(p); }
    ~WorkingDir() { fs::current_path(old_); }
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;

private:
    fs::path old_;
};

} // namespace kd::wintest
