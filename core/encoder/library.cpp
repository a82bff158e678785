#include "core/encoder/library.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <utility>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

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

// For loadError, which is narrow text on every platform.
std::string displayText(const fs::path& p)
{
#ifdef _WIN32
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
#else
    return p.native();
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
    // The altered search path resolves the library's own dependencies from
    // its folder, not from the working directory.
    HMODULE h = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!h) {
        const DWORD error = GetLastError(); // before anything else can change it
        loadError_ = "cannot load " + displayText(file) + ": LoadLibrary failed, error "
                     + std::to_string(error);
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
