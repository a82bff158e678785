#pragma once
// The DLLs a Windows program or DLL makes the system loader load with it:
// the names in its import table and its delay-load table, read from the
// file's bytes. Every offset is checked against the file; a header or a
// table that is cut, points past the end or never ends is refused with the
// reason (for the clerk's box), never read past. No exceptions.

#include "core/result/result.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kd::enc {

struct PeImport {
    std::string dll;       // as the file names it, e.g. "Helper.dll"
    bool delayed = false;  // loaded at its first call, not with the DLL
};

struct PeImports {
    std::uint16_t machine = 0;  // 0x014c x86, 0x8664 x64, ...
    std::vector<PeImport> imports;  // in the file's order, each DLL once
};

// Whether the bytes start as a Windows program or DLL does ("MZ").
bool looksLikePe(std::span<const unsigned char> bytes);
// Whether its headers are all there (DOS, PE, COFF and optional header), as
// any loader needs before it loads anything: a file without them is not an
// image at all, and no loader runs it.
bool isPeImage(std::span<const unsigned char> bytes);
// The imports of the PE image in `bytes`; the error (kUnreadableDependencies)
// says what in the file cannot be read.
Result<PeImports> readPeImports(std::span<const unsigned char> bytes);

} // namespace kd::enc
