#pragma once
// Run-time loading of the encoder makers' libraries. Plain C++ (no Qt) so the
// test tool can share it. Windows and POSIX differ only in the few lines behind
// _WIN32 in library.cpp; callers see one interface and one calling convention
// macro.
//
// A library is looked for only by full path: in the folder named by the
// environment variable ENCODER_LIB_DIR when it is set and not empty, else in
// the running program's own folder. Never in the working directory or the
// system search path.

#include <filesystem>
#include <string>
#include <string_view>

#ifdef _WIN32
#define KD_ENCODER_CALL __stdcall
#else
#define KD_ENCODER_CALL
#endif

namespace kd::enc {

// "LockSDK" -> "libLockSDK.so" on Linux, "LockSDK.dll" on Windows.
std::string libraryFileName(std::string_view baseName);
// ENCODER_LIB_DIR, else the folder of the running program.
std::filesystem::path libraryDirectory();

class Library {
public:
    explicit Library(std::string baseName);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Loads on first use; later calls return the same answer without retrying
    // a failed load.
    bool load();
    bool isLoaded() const { return handle_ != nullptr; }
    // Looks the entry point up by its exact exported name; null when the
    // library is not loaded or lacks the function.
    void* symbol(const char* exportedName);

    const std::string& baseName() const { return baseName_; }
    std::string fileName() const { return libraryFileName(baseName_); }
    std::filesystem::path fullPath() const;
    // Why the last load failed (from the system loader), or empty.
    const std::string& loadError() const { return loadError_; }

private:
    std::string baseName_;
    void* handle_ = nullptr;
    bool tried_ = false;
    std::string loadError_;
};

} // namespace kd::enc
