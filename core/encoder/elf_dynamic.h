#pragma once
// What a Linux shared library tells the system loader to load with it: its
// DT_NEEDED names and the folders of its DT_RUNPATH and DT_RPATH, read from
// the file's bytes through its program headers (what the loader itself
// reads; section headers may be stripped). Every offset is checked; a cut
// or inconsistent file is refused with the reason, never read past.

#include "core/result/result.h"

#include <span>
#include <string>
#include <vector>

namespace kd::enc {

struct ElfDynamic {
    std::vector<std::string> needed;
    // The entries as written, split on ':' ("$ORIGIN/lib", "/opt/maker").
    std::vector<std::string> runpath;
    std::vector<std::string> rpath;
    bool hasRunpath = false;  // a DT_RUNPATH, even an empty one, puts DT_RPATH out of use
};

// Whether the bytes start as an ELF file does.
bool looksLikeElf(std::span<const unsigned char> bytes);
// Whether its identification is one the system loader takes at all (class
// and byte order known, the file header complete).
bool isElfImage(std::span<const unsigned char> bytes);
// The dynamic entries of the ELF image in `bytes` (none for a static one);
// the error (kUnreadableDependencies) says what cannot be read.
Result<ElfDynamic> readElfDynamic(std::span<const unsigned char> bytes);

} // namespace kd::enc
