#include "core/encoder/library.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include "core/encoder/win_text.h"

#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#endif

#include <cstdio>

namespace kd::enc {

namespace fs = std::filesystem;

std::string libraryFileName(std::string_view baseName)
{
#ifdef _WIN32
    return std::string(baseName) + ".dll";
#else
    return "lib" + std::string(baseName) + ".so";
#endif
}

namespace {

fs::path programDirectory()
{
#ifdef _WIN32
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    return fs::path(buffer).parent_path();
#else
    std::error_code ec;
    const auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return exe.parent_path();
#endif
}

// ENCODER_LIB_DIR as it stands, or empty when unset or empty.
fs::path encoderLibDir()
{
#ifdef _WIN32
    if (const wchar_t* dir = _wgetenv(L"ENCODER_LIB_DIR"); dir && *dir)
        return fs::path(dir);
#else
    if (const char* dir = std::getenv("ENCODER_LIB_DIR"); dir && *dir)
        return fs::path(dir);
#endif
    return {};
}

#ifndef _WIN32
// The absolute entries of LD_LIBRARY_PATH. To the system loader an empty or
// relative entry means (a folder below) the working directory, so those go.
std::vector<fs::path> ldLibraryPathFolders()
{
    std::vector<fs::path> folders;
    const char* value = std::getenv("LD_LIBRARY_PATH");
    if (!value)
        return folders;
    std::string_view rest(value);
    for (;;) {
        // The system loader splits on ';' as well as ':'.
        const auto end = rest.find_first_of(":;");
        const fs::path entry(rest.substr(0, end));
        if (entry.is_absolute())
            folders.push_back(entry);
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return folders;
}
#endif

std::vector<fs::path> systemFolders()
{
#ifdef _WIN32
    std::wstring buffer(MAX_PATH, L'\0');
    UINT n = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    if (n >= buffer.size()) {
        // Too small: n is the size needed, terminating NUL included.
        buffer.resize(n);
        n = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    }
    if (n == 0 || n >= buffer.size())
        return {};
    buffer.resize(n);
    return {fs::path(buffer)};
#else
    std::vector<fs::path> folders{"/usr/local/lib"};
#ifdef KD_LIBRARY_ARCHITECTURE
    // The build's multiarch triplet, as the compiler reported it to CMake.
    folders.emplace_back("/usr/lib/" KD_LIBRARY_ARCHITECTURE);
#endif
    folders.emplace_back("/usr/lib");
    return folders;
#endif
}

// For loadError, which is narrow text on every platform (UTF-8 on Windows).
std::string displayText(const fs::path& p)
{
#ifdef _WIN32
    return kd::win::pathText(p);
#else
    return p.native();
#endif
}

// Why `file` must not be loaded because group or others may change it or
// its folder, or empty when only its owner can. Windows keeps its own access
// lists, which this does not judge.
std::string writableByOthers(const fs::path& file)
{
#ifdef _WIN32
    (void)file;
    return {};
#else
    for (const fs::path& p : {file, file.parent_path()}) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0)
            return "无法检查 " + displayText(p) + " 的权限";
        if (st.st_mode & (S_IWGRP | S_IWOTH)) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
            return (p == file ? "文件 " : "文件夹 ") + displayText(p) + " 可被组或其他用户写入（权限 " + mode
                + "），为安全起见不加载其中的库";
        }
    }
    return {};
#endif
}

} // namespace

std::vector<fs::path> librarySearchFolders()
{
    // A desk training on the simulated encoders must never fall through to the
    // real ones, so ENCODER_LIB_DIR, when set, is the only place.
    if (auto dir = encoderLibDir(); !dir.empty())
        return {std::move(dir)};

    std::vector<fs::path> folders;
    const auto add = [&folders](fs::path folder) {
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));
    };
    add(programDirectory());
#ifndef _WIN32
    for (auto& folder : ldLibraryPathFolders())
        add(std::move(folder));
#endif
    for (auto& folder : systemFolders())
        add(std::move(folder));
    return folders;
}

Library::Library(std::string baseName) : baseName_(std::move(baseName)) {}

Library::~Library()
{
    if (!handle_)
        return;
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

fs::path Library::fullPath() const
{
    if (!found_.empty())
        return found_;
    const auto folders = tried_ ? triedFolders_ : librarySearchFolders();
    return folders.empty() ? fs::path() : folders.front() / fileName();
}

bool Library::load()
{
    if (tried_)
        return handle_ != nullptr;
    const fs::path file = locate();
    return !file.empty() && open(file);
}

fs::path Library::locate()
{
    if (tried_)
        return found_;
    tried_ = true;

    const std::string file = fileName();
    const auto folders = librarySearchFolders();
    std::string places;
    for (const auto& folder : folders) {
        triedFolders_.push_back(folder);
        if (!places.empty())
            places += ", ";
        places += displayText(folder);
        // A relative folder would be taken from the working directory.
        if (!folder.is_absolute()) {
            places += " (not an absolute path)";
            continue;
        }
        const auto candidate = folder / file;
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) {
            found_ = candidate;
            // Code that anyone else could have replaced is never run.
            if (std::string why = writableByOthers(candidate); !why.empty()) {
                loadError_ = why;
                return {};
            }
            return found_;
        }
    }
    loadError_ = file + " not found in: " + (places.empty() ? std::string("(nowhere to look)") : places);
    return {};
}

bool Library::loadFile(const fs::path& file)
{
    if (tried_)
        return handle_ != nullptr;
    tried_ = true;
    if (!file.is_absolute()) {
        loadError_ = "not an absolute path: " + displayText(file);
        return false;
    }
    found_ = file;
    return open(file);
}

bool Library::open(const fs::path& file)
{
#ifdef _WIN32
    // The library's own dependencies come from its folder, then the program's
    // folder and the system folder - never from the working directory or PATH,
    // which the classic search order includes. No dialog box if one is missing.
    DWORD oldMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode);
    HMODULE h = LoadLibraryExW(file.c_str(), nullptr,
                               LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    const DWORD error = GetLastError(); // before anything else can change it
    SetThreadErrorMode(oldMode, nullptr);
    if (!h) {
        loadError_ = "cannot load " + displayText(file) + ": " + kd::win::errorText(error);
        return false;
    }
    handle_ = reinterpret_cast<void*>(h);
#else
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        loadError_ = why ? why : "cannot load " + file.native() + ": dlopen failed";
        return false;
    }
#endif
    return true;
}

void* Library::symbol(const char* exportedName)
{
    if (!handle_ || !exportedName)
        return nullptr;
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), exportedName));
#else
    return dlsym(handle_, exportedName);
#endif
}

} // namespace kd::enc
