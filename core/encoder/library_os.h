#pragma once
// What the loader does differently on each system, made once in
// library_posix.cpp and once in library_win.cpp; library.cpp holds the rest.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kd::enc::os {

// ENCODER_LIB_DIR as it stands, or empty when unset or empty.
std::filesystem::path encoderLibDir();
// The folders a library path (LD_LIBRARY_PATH) adds to the search, absolute
// ones only; none on Windows.
std::vector<std::filesystem::path> libraryPathFolders();
// The system's own library folders, in order.
std::vector<std::filesystem::path> systemFolders();
// Why `file` must not be loaded because someone other than root or the
// running user could have changed it (its owner, its mode, its folder's, the
// folders of the links leading to it), or empty. The reason names the file
// or folder at fault; trust.h adds what it means.
std::string unsafeToLoad(const std::filesystem::path& file);
// Loads `file`: the handle, or null with `error` saying why.
void* open(const std::filesystem::path& file, std::string& error);
void close(void* handle);
void* symbol(void* handle, const char* exportedName);

// The absolute entries of a library path, split as the system loader splits
// it (on ':' and ';'); in library.cpp.
std::vector<std::filesystem::path> absoluteEntries(std::string_view value);

} // namespace kd::enc::os
