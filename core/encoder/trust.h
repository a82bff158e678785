#pragma once
// Which code the encoder host may load. The rule: a library file and its
// folder must be owned by root or by the running user and not writable by
// group or others. It holds for the library and for every dependency the
// system loader would take from the library's own folder: on Linux each
// DT_NEEDED name found through the library's RUNPATH or RPATH in $ORIGIN or
// another folder outside the system's library folders; for a Windows DLL
// (also one run under Wine) each DLL of its import and delay-load tables
// that lies in its folder. Dependencies are followed through their own
// dependencies the same way, within bounds.
//
// Judged afresh at every load, in every new host: a folder made writable
// while a program runs is refused by the next host, not trusted because an
// earlier one was. (Windows' own access lists are not judged; there only the
// dependency tables are read.)

#include "core/encoder/library.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kd::enc {

struct Distrust {
    LoaderError code = kOpenToOthers;  // or kUnreadableDependencies
    std::filesystem::path file;        // the file at fault: the library or one of its dependencies
    std::string message;               // for the clerk's box: that file and why
};

struct TrustVerdict {
    // The dependencies judged beside the library, in the order found.
    std::vector<std::filesystem::path> dependencies;
    // Set when the library must not be loaded.
    std::optional<Distrust> refused;
};

TrustVerdict judgeLibrary(const std::filesystem::path& library);

} // namespace kd::enc
