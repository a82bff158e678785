#pragma once
// A small Windows DLL made byte by byte for the tests: the headers, one
// section, an import table and a delay-load table naming the DLLs asked for.
// Enough for the dependency check and the PE reader; no code in it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kd::test::pe {

// Little-endian numbers into a byte string.
inline void put(std::vector<unsigned char>& b, std::size_t at, std::uint64_t value, unsigned width)
{
    if (b.size() < at + width)
        b.resize(at + width);
    for (unsigned i = 0; i < width; ++i)
        b[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// Where crafted() puts things, for the malformed cases.
constexpr std::size_t kPeAt = 0x40;
constexpr std::size_t kOptional = kPeAt + 24;
constexpr std::size_t kSections = kOptional + 0xe0;
constexpr std::size_t kRaw = 0x200;
constexpr std::uint32_t kRva = 0x1000;
constexpr std::uint64_t kImageBase = 0x10000000;
// The first name's place in crafted({one}, {one}): after two import and two
// delay-load descriptors.
constexpr std::size_t kFirstName = kRaw + 2 * 20 + 2 * 32;

// A 32-bit DLL with one section holding an import table naming `imports`
// and a delay-load table naming `delayed` (new style: RVAs).
inline std::vector<unsigned char> crafted(const std::vector<std::string>& imports,
                                          const std::vector<std::string>& delayed = {})
{
    std::vector<unsigned char> b(kRaw, 0);
    b[0] = 'M';
    b[1] = 'Z';
    put(b, 0x3c, kPeAt, 4);
    put(b, kPeAt, 0x00004550, 4);
    put(b, kPeAt + 4, 0x014c, 2);       // machine
    put(b, kPeAt + 6, 1, 2);            // one section
    put(b, kPeAt + 20, 0xe0, 2);        // optional header size
    put(b, kPeAt + 22, 0x2102, 2);      // a DLL
    put(b, kOptional, 0x10b, 2);        // PE32
    put(b, kOptional + 28, kImageBase, 4);
    put(b, kOptional + 60, kRaw, 4);    // size of headers
    put(b, kOptional + 92, 16, 4);      // directories
    // The section's contents: descriptors first, names after.
    std::vector<unsigned char> s;
    const std::size_t importsAt = 0;
    const std::size_t delayedAt = (imports.size() + 1) * 20;
    std::size_t namesAt = delayedAt + (delayed.size() + 1) * 32;
    s.resize(namesAt, 0);
    const auto name = [&s, &namesAt](const std::string& text) {
        const std::size_t at = s.size();
        s.insert(s.end(), text.begin(), text.end());
        s.push_back(0);
        return kRva + at;
    };
    for (std::size_t i = 0; i < imports.size(); ++i) {
        put(s, importsAt + i * 20 + 12, name(imports[i]), 4);
        put(s, importsAt + i * 20 + 16, kRva, 4);  // a first thunk: not zero
    }
    for (std::size_t i = 0; i < delayed.size(); ++i) {
        put(s, delayedAt + i * 32, 1, 4);  // RVAs
        put(s, delayedAt + i * 32 + 4, name(delayed[i]), 4);
    }
    s.resize((s.size() + 0x1ff) & ~std::size_t(0x1ff), 0);
    if (!imports.empty())
        put(b, kOptional + 96 + 1 * 8, kRva + importsAt, 4);
    if (!delayed.empty())
        put(b, kOptional + 96 + 13 * 8, kRva + delayedAt, 4);
    put(b, kSections, 0x61746164692e, 8);  // ".idata"
    put(b, kSections + 8, s.size(), 4);
    put(b, kSections + 12, kRva, 4);
    put(b, kSections + 16, s.size(), 4);
    put(b, kSections + 20, kRaw, 4);
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

inline void writeCrafted(const std::filesystem::path& file, const std::vector<std::string>& imports)
{
    const std::vector<unsigned char> bytes = crafted(imports);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

} // namespace kd::test::pe
