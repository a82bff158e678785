#include "core/encoder/library.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include "core/platform/win_text.h"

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

// The absolute entries of a library path. The system loader splits on ';'
// as well as ':'.
std::vector<fs::path> absoluteEntries(std::string_view value)
{
    std::vector<fs::path> folders;
    for (;;) {
        const auto end = value.find_first_of(":;");
        const fs::path entry(value.substr(0, end));
        if (entry.is_absolute())
            folders.push_back(entry);
        if (end == std::string_view::npos)
            break;
        value.remove_prefix(end + 1);
    }
    return folders;
}

#ifndef _WIN32
// The absolute entries of LD_LIBRARY_PATH.
std::vector<fs::path> ldLibraryPathFolders()
{
    const char* value = std::getenv("LD_LIBRARY_PATH");
    return value ? absoluteEntries(value) : std::vector<fs::path>{};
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

#ifndef _WIN32
// Why the file or folder `p` (links followed) must not be trusted because
// group or others may change it, or empty when only its owner can.
std::string writableByOthers(const fs::path& p, bool isFile)
{
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0)
        return "无法检查 " + displayText(p) + " 的权限";
    if (!(st.st_mode & (S_IWGRP | S_IWOTH)))
        return {};
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return (isFile ? "文件 " : "文件夹 ") + displayText(p) + " 可被组或其他用户写入（权限 " + mode
        + "），为安全起见不加载其中的库";
}
#endif

// Why `file` must not be loaded because group or others may change it or a
// folder that decides what it is, or empty when only its owner can: the file
// the name finally leads to, that file's folder, and the folder of every
// symbolic link on the way (a link in a safe folder may name a file in /tmp,
// and a link in /tmp may be swapped). Windows keeps its own access lists,
// which this does not judge.
std::string unsafeToLoad(const fs::path& file)
{
#ifdef _WIN32
    (void)file;
    return {};
#else
    std::error_code ec;
    const fs::path target = fs::canonical(file, ec);
    if (ec)
        return "无法检查 " + displayText(file) + " 的权限";
    if (std::string why = writableByOthers(target, true); !why.empty())
        return why;
    if (std::string why = writableByOthers(target.parent_path(), false); !why.empty())
        return why;
    // The links themselves, each judged by the folder it sits in.
    fs::path hop = file;
    for (int hops = 0; fs::is_symlink(hop, ec); ++hops) {
        if (hops == 40)  // the system's own limit; canonical() would have failed first
            return "无法检查 " + displayText(file) + " 的权限";
        const fs::path folder = fs::canonical(hop.parent_path(), ec);
        if (ec)
            return "无法检查 " + displayText(hop.parent_path()) + " 的权限";
        if (std::string why = writableByOthers(folder, false); !why.empty())
            return why;
        const fs::path next = fs::read_symlink(hop, ec);
        if (ec)
            return "无法检查 " + displayText(hop) + " 的权限";
        hop = next.is_absolute() ? next : hop.parent_path() / next;
    }
    return {};
#endif
}

} // namespace

std::string absoluteLibraryPath(std::string_view value)
{
    std::string kept;
    for (const fs::path& folder : absoluteEntries(value)) {
        if (!kept.empty())
            kept += ':';
        kept += folder.string();
    }
    return kept;
}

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
            if (std::string why = unsafeToLoad(candidate); !why.empty()) {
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
    // The library's own dependencies come from its folder, then the system
    // folder - never from the working directory or PATH, which the classic
    // search order includes. No dialog box if one is missing.
    DWORD oldMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode);
    HMODULE h = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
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
