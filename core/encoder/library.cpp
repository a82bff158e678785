#include "core/encoder/library.h"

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

std::string libraryFileName(std::string_view baseName)
{
#ifdef _WIN32
    return std::string(baseName) + ".dll";
#else
    return "lib" + std::string(baseName) + ".so";
#endif
}

namespace {

std::filesystem::path programDirectory()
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
    return std::filesystem::path(buffer).parent_path();
#else
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return exe.parent_path();
#endif
}

} // namespace

std::filesystem::path libraryDirectory()
{
#ifdef _WIN32
    if (const wchar_t* dir = _wgetenv(L"ENCODER_LIB_DIR"); dir && *dir)
        return std::filesystem::path(dir);
#else
    if (const char* dir = std::getenv("ENCODER_LIB_DIR"); dir && *dir)
        return std::filesystem::path(dir);
#endif
    return programDirectory();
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

std::filesystem::path Library::fullPath() const
{
    return libraryDirectory() / libraryFileName(baseName_);
}

bool Library::load()
{
    if (tried_)
        return handle_ != nullptr;
    tried_ = true;

    const auto path = fullPath();
    // A relative path would make the system loader search the working
    // directory or its search path - exactly what must never happen.
    if (!path.is_absolute()) {
        loadError_ = "not an absolute path: " + path.string();
        return false;
    }
#ifdef _WIN32
    // The altered search path resolves the library's own dependencies from
    // its folder, not from the working directory.
    HMODULE h = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!h) {
        loadError_ = "LoadLibrary failed, error " + std::to_string(GetLastError());
        return false;
    }
    handle_ = reinterpret_cast<void*>(h);
#else
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        loadError_ = why ? why : "dlopen failed";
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
