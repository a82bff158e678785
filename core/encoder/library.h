#pragma once
// Run-time loading of the encoder makers' libraries. Plain C++ (no Qt) so the
// test tool can share it. What Windows and POSIX do differently (file names,
// folders, the permission check, the system loader) is in library_posix.cpp
// and library_win.cpp; callers see one interface and one calling convention
// macro.
//
// We find the file ourselves and hand the loader its full path, so the system
// loader's own search (which may include the working directory) never runs and
// we know which file it is before any of its code runs. Where we look, in order:
//  - ENCODER_LIB_DIR when it is set and not empty, and nothing else: a desk
//    pointed at the simulated encoders must never reach a real one. A relative
//    ENCODER_LIB_DIR is refused.
//  - otherwise the running program's own folder, then (not on Windows) the
//    absolute entries of LD_LIBRARY_PATH, then the system library folders:
//    /usr/local/lib, the multiarch folder (e.g. /usr/lib/x86_64-linux-gnu),
//    /usr/lib; on Windows the system folder.
// The working directory is never looked in. The first folder holding the file
// is the one loaded from; if that load fails, no later folder is tried.
// Before any of its code runs, the file and what it would load with it are
// judged by the rule in trust.h - when it is found and again at every
// loadFile(), which is how each new encoder host judges it afresh.

#include "core/platform/path_text.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#define KD_ENCODER_CALL __stdcall
#else
#define KD_ENCODER_CALL
#endif

namespace kd::enc {

// Why a library was not loaded; codes in a range of their own (130-134)
// among the suite's codes.
enum LoaderError {
    kNotFound = 130,  // no folder looked in holds the file
    kNotAbsolute,     // loadFile() was handed a relative path
    kOpenToOthers,    // not trusted (trust.h): someone but root or the running user may change
                      // the file, a folder deciding what it is, or a dependency beside it
    kLoaderRefused,   // the system loader refused the file
    kUnreadableDependencies,  // what the file would load with it cannot be read from it
};

// A path as text for messages and for the channel to the host, and back.
using kd::platform::pathFromText;
using kd::platform::pathText;

// The folder the running program lives in, or empty when it cannot be told.
std::filesystem::path runningProgramFolder();

// "LockSDK" -> "libLockSDK.so" on Linux, "LockSDK.dll" on Windows.
std::string libraryFileName(std::string_view baseName);
// The folders a library is looked for in, in order, for the environment as it
// is now. A relative ENCODER_LIB_DIR is listed as it stands (and refused by
// Library::load); relative or empty LD_LIBRARY_PATH entries are left out.
std::vector<std::filesystem::path> librarySearchFolders();
// A library path (LD_LIBRARY_PATH's value) with only its absolute entries, in
// order, joined by ':': to the system loader an empty or relative entry
// means (a folder below) the working directory. Empty when none is left.
// The encoder host gets this instead of ours, so a vendor library's own
// dependencies never come from the desk folder.
std::string absoluteLibraryPath(std::string_view value);

class Library {
public:
    explicit Library(std::string baseName);
    // A library looked for as `fileName` in `folders` only, in order (a
    // maker's Windows DLL in the folder the desk names for it).
    Library(std::string baseName, std::string fileName, std::vector<std::filesystem::path> folders);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Loads on first use; later calls return the same answer without retrying
    // a failed load.
    bool load();
    // Finds the file without loading it (what load() does first): the full
    // path, or empty with loadError() naming the places tried.
    std::filesystem::path locate();
    // Loads exactly `file`, an absolute path found by locate() - in this
    // process or in the one that hands the path over - once trust.h's rule
    // accepts it as it is now. Tried once, like load().
    bool loadFile(const std::filesystem::path& file);
    bool isLoaded() const { return handle_ != nullptr; }
    // Looks the entry point up by its exact exported name; null when the
    // library is not loaded or lacks the function.
    void* symbol(const char* exportedName);

    const std::string& baseName() const { return baseName_; }
    std::string fileName() const { return fileName_; }
    // The file load() found (loaded or not); before that, or when it found
    // none, where the file is looked for first. Empty when there is nowhere.
    std::filesystem::path fullPath() const;
    // The folders load() looked in, in order, up to and including the one
    // where it found the file; empty before the first load().
    const std::vector<std::filesystem::path>& triedFolders() const { return triedFolders_; }
    // Why the last load failed - the places tried, or the system loader's
    // reason - or empty.
    const std::string& loadError() const { return loadError_; }
    // The same as a code; nothing while no load failed.
    std::optional<LoaderError> loadFailure() const { return failure_; }

private:
    bool open(const std::filesystem::path& file);
    void fail(LoaderError code, std::string why);

    std::vector<std::filesystem::path> searchFolders() const;

    std::string baseName_;
    std::string fileName_;
    std::optional<std::vector<std::filesystem::path>> folders_;  // none: librarySearchFolders()
    void* handle_ = nullptr;
    bool tried_ = false;
    std::filesystem::path found_;
    std::vector<std::filesystem::path> triedFolders_;
    std::string loadError_;
    std::optional<LoaderError> failure_;
};

} // namespace kd::enc
