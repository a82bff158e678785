// The loader on Windows: LoadLibraryExW by full path with the library's own
// folder and the system folder for its dependencies, and no dialog box.
// Windows keeps its own access lists, which the loader does not judge.

#include "core/encoder/library.h"
#include "core/encoder/library_os.h"

#include "core/platform/win_text.h"

#include <cstdlib>

#include <windows.h>

namespace kd::enc {

namespace fs = std::filesystem;

std::string libraryFileName(std::string_view baseName)
{
    return std::string(baseName) + ".dll";
}

fs::path runningProgramFolder()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return fs::path(buffer).parent_path();
        }
        buffer.resize(buffer.size() * 2);
    }
}

namespace os {

fs::path encoderLibDir()
{
    // Read wide: the folder may hold characters outside the ANSI code page.
    if (const wchar_t* dir = ::_wgetenv(L"ENCODER_LIB_DIR"); dir && *dir)
        return fs::path(dir);
    return {};
}

std::vector<fs::path> libraryPathFolders()
{
    return {};
}

std::vector<fs::path> systemFolders()
{
    std::wstring buffer(MAX_PATH, L'\0');
    UINT n = ::GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    if (n >= buffer.size()) {
        // Too small: n is the size needed, terminating NUL included.
        buffer.resize(n);
        n = ::GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    }
    if (n == 0 || n >= buffer.size())
        return {};
    buffer.resize(n);
    return {fs::path(buffer)};
}

std::string unsafeToLoad(const fs::path&)
{
    return {};
}

void* open(const fs::path& file, std::string& error)
{
    // The library's own dependencies come from its folder, then the system
    // folder - never from the working directory or PATH, which the classic
    // search order includes. No dialog box if one is missing.
    DWORD oldMode = 0;
    ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode);
    HMODULE h = ::LoadLibraryExW(file.c_str(), nullptr,
                                 LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    const DWORD code = ::GetLastError();  // before anything else can change it
    ::SetThreadErrorMode(oldMode, nullptr);
    if (!h)
        error = "cannot load " + pathText(file) + ": " + kd::win::errorText(code);
    return reinterpret_cast<void*>(h);
}

void close(void* handle)
{
    ::FreeLibrary(static_cast<HMODULE>(handle));
}

void* symbol(void* handle, const char* exportedName)
{
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle), exportedName));
}

} // namespace os

} // namespace kd::enc
