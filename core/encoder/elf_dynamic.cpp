/*
 * Walks an ELF image in three stages: the program headers give the load segments and the dynamic
 * segment, the dynamic segment gives tagged values, and the string table turns those values into
 * names and folders. The wanted entries are kept aside until the walk ends, because the string
 * table's tags may follow them. That table is given by its memory address, so the load segments
 * are needed to find it in the file. Reads that are dereferenced without a test rely on a range
 * check made earlier.
 */
#include "core/encoder/elf_dynamic.h"

#include "core/encoder/byte_view.h"
#include "core/encoder/library.h"

#include <cstdint>
#include <optional>

namespace kd::enc {

namespace {

constexpr std::uint32_t kLoad = 1;      // PT_LOAD
constexpr std::uint32_t kDynamic = 2;   // PT_DYNAMIC
constexpr std::uint64_t kNeeded = 1;    // DT_NEEDED
constexpr std::uint64_t kStrtab = 5;    // DT_STRTAB
constexpr std::uint64_t kStrsz = 10;    // DT_STRSZ
constexpr std::uint64_t kRpath = 15;    // DT_RPATH
constexpr std::uint64_t kRunpath = 29;  // DT_RUNPATH
// These three limits bound the work on a file whose counts or lengths are damaged.
constexpr std::uint64_t kMostHeaders = 4096;
constexpr std::uint64_t kMostEntries = 65536;
constexpr std::size_t kLongestText = 4096;

// The message already starts with the words for "ELF file", so `what` is the rest of that
// sentence.
Error unreadable(const std::string& what)
{
    return Error{kUnreadableDependencies, "ELF 文件" + what};
}

// `size` is the size in the file, not in memory, so an address in a zero-filled tail matches no
// segment.
struct Segment {
    std::uint64_t address = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// Empty parts are kept: "a::b" gives "a", "" and "b", and an empty list gives one empty entry.
std::vector<std::string> split(const std::string& list)
{
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const auto end = list.find(':', from);
        out.push_back(list.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos)
            return out;
        from = end + 1;
    }
}

} // namespace

bool looksLikeElf(std::span<const unsigned char> bytes)
{
    return bytes.size() >= 4 && bytes[0] == 0x7f && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F';
}

// A complete file header is 0x34 bytes in the 32-bit class and 0x40 in the 64-bit one.
bool isElfImage(std::span<const unsigned char> bytes)
{
    return looksLikeElf(bytes) && bytes.size() >= 0x34 && (bytes[4] == 1 || bytes[4] == 2)
           && (bytes[5] == 1 || bytes[5] == 2) && (bytes[4] == 1 || bytes.size() >= 0x40);
}

Result<ElfDynamic> readElfDynamic(std::span<const unsigned char> data)
{
    if (!looksLikeElf(data) || data.size() < 16)
        return unreadable("头不完整");
    // Class 1 is 32-bit and 2 is 64-bit; encoding 1 is little-endian and 2 big-endian.
    const unsigned char elfClass = data[4];
    const unsigned char encoding = data[5];
    if ((elfClass != 1 && elfClass != 2) || (encoding != 1 && encoding != 2))
        return unreadable("的类别或字节序无法识别");
    const bool wide = elfClass == 2;
    const ByteView bytes(data, encoding == 2);
    const unsigned word = wide ? 8 : 4;

    const auto headersAt = bytes.number(wide ? 0x20 : 0x1c, word);
    const auto headerSize = bytes.u16(wide ? 0x36 : 0x2a);
    const auto headerCount = bytes.u16(wide ? 0x38 : 0x2c);
    if (!headersAt || !headerSize || !headerCount)
        return unreadable("头不完整");
    // An entry may be larger than the standard 56 or 32 bytes, since the loop steps by the file's
    // own size, but a smaller one would not hold the fields read below. Both factors are 16-bit,
    // so the product cannot overflow.
    if (*headerCount > kMostHeaders || *headerSize < (wide ? 56u : 32u)
        || !bytes.holds(*headersAt, std::uint64_t(*headerSize) * *headerCount))
        return unreadable("的程序头超出文件范围");

    std::vector<Segment> loads;
    std::optional<Segment> dynamic;
    for (std::uint64_t i = 0; i < *headerCount; ++i) {
        const std::uint64_t at = *headersAt + i * *headerSize;
        const std::uint32_t type = *bytes.u32(at);
        // 64-bit: type, flags, offset, vaddr, paddr, filesz; 32-bit: type, offset, vaddr, paddr, filesz.
        const Segment s{*bytes.number(at + (wide ? 16 : 8), word), *bytes.number(at + (wide ? 8 : 4), word),
                        *bytes.number(at + (wide ? 32 : 16), word)};
        if (type == kLoad)
            loads.push_back(s);
        else if (type == kDynamic && !dynamic)
            dynamic = s;
    }
    ElfDynamic out;
    if (!dynamic)
        return out;  // nothing loaded with it
    if (!bytes.holds(dynamic->offset, dynamic->size))
        return unreadable("的动态段超出文件范围");

    std::vector<std::pair<std::uint64_t, std::uint64_t>> entries;  // tag, value
    std::optional<std::uint64_t> strtab;
    std::optional<std::uint64_t> strsz;
    // An entry is a tag and a value, one word each: a 64-bit segment of 480 bytes holds 30.
    const std::uint64_t count = dynamic->size / (2 * word);
    for (std::uint64_t i = 0;; ++i) {
        // Tested before the read, so a segment without a closing zero tag ends in an error and not
        // beyond its bytes. An empty segment is refused here too.
        if (i == count || i == kMostEntries)
            return unreadable("的动态段没有结尾");
        const std::uint64_t at = dynamic->offset + i * 2 * word;
        const std::uint64_t tag = *bytes.number(at, word);
        const std::uint64_t value = *bytes.number(at + word, word);
        if (tag == 0)
            break;
        if (tag == kStrtab)
            strtab = value;
        else if (tag == kStrsz)
            strsz = value;
        else if (tag == kNeeded || tag == kRpath || tag == kRunpath)
            entries.emplace_back(tag, value);
    }
    // Without names to look up, a missing string table does not matter.
    if (entries.empty())
        return out;
    if (!strtab || !strsz)
        return unreadable("的动态段缺少字符串表");
    // The string table's address as the loader maps it, found in the file.
    std::optional<std::uint64_t> tableAt;
    for (const Segment& s : loads)
        if (*strtab >= s.address && *strtab - s.address < s.size) {
            // With a segment at address 0x1000, offset 0x200 and size 0x300, a table at 0x1100
            // lies at 0x300 in the file. Subtracting in the test avoids an overflow of address
            // plus size.
            tableAt = s.offset + (*strtab - s.address);
            break;
        }
    if (!tableAt || !bytes.holds(*tableAt, *strsz))
        return unreadable("的字符串表超出文件范围");
    for (const auto& [tag, value] : entries) {
        // The offset is compared with the table's size before it is added, so the start stays
        // inside the table.
        const auto text = value < *strsz ? bytes.text(*tableAt + value, *tableAt + *strsz, kLongestText) : std::nullopt;
        if (!text)
            return unreadable("的动态段中有一项无法读出");
        if (tag == kNeeded) {
            out.needed.push_back(*text);
        } else if (tag == kRunpath) {
            out.hasRunpath = true;
            for (std::string& folder : split(*text))
                out.runpath.push_back(std::move(folder));
        } else {
            // Only DT_RPATH is left, as the walk stored three tags. Both lists are filled;
            // choosing between them is left to the caller through hasRunpath.
            for (std::string& folder : split(*text))
                out.rpath.push_back(std::move(folder));
        }
    }
    return out;
}

} // namespace kd::enc
