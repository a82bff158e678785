/*
 * Lists the DLLs a Windows PE file names in its import and delay-import tables, working from the
 * file's bytes without loading it. headers() checks the fixed headers first, and both isPeImage()
 * and readPeImports() rest on it. readPeImports() then fills an Image with the section table,
 * which must come before readTable() because Image::place() needs the sections to turn memory
 * addresses (RVAs) into file offsets. A table that cannot be read in full fails the whole call, so
 * a caller never gets a partial list.
 */
#include "core/encoder/pe_imports.h"

#include "core/encoder/byte_view.h"
#include "core/encoder/library.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace kd::enc {

namespace {

// Past these a file is not a DLL a maker ships, and reading on would only
// cost time.
constexpr std::uint32_t kMostSections = 96;     // the PE format's own limit
// Counted per table with the closing entry of zeros included, so at most 4095 descriptors are
// accepted in one.
constexpr std::uint32_t kMostDescriptors = 4096;
constexpr std::size_t kLongestName = 255;

constexpr unsigned kImportDirectory = 1;
constexpr unsigned kDelayImportDirectory = 13;

// Field order matters: readPeImports() fills this by position from section header offsets 12, 8,
// 16 and 20.
struct Section {
    std::uint32_t address = 0;
    std::uint32_t virtualSize = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawAt = 0;
};

Error unreadable(const std::string& what)
{
    return Error{kUnreadableDependencies, "PE 文件" + what};
}

class Image {
public:
    explicit Image(ByteView bytes) : bytes_(bytes) {}

    // The file offset of `rva` and how many bytes of its section follow it.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> place(std::uint64_t rva) const
    {
        for (const Section& s : sections_) {
            // Either size may be the larger: stored data is padded for file alignment, while
            // zero-filled memory takes no room in the file.
            const std::uint64_t span = std::max(s.virtualSize, s.rawSize);
            if (rva < s.address || rva - s.address >= span)
                continue;
            const std::uint64_t into = rva - s.address;
            if (into >= s.rawSize)
                return std::nullopt;  // in memory only: zeros, no table
            const std::uint64_t at = std::uint64_t(s.rawAt) + into;
            if (!bytes_.holds(at, 1))
                return std::nullopt;
            // With address 0x1000, rawSize 0x200 and rawAt 0x400, rva 0x1010 gives offset 0x410
            // and 0x1f0 bytes, fewer if the file ends sooner.
            return std::make_pair(at, std::min<std::uint64_t>(s.rawSize - into, bytes_.size() - at));
        }
        return std::nullopt;
    }

    std::optional<std::string> name(std::uint64_t rva) const
    {
        const auto where = place(rva);
        if (!where)
            return std::nullopt;
        return bytes_.text(where->first, where->first + where->second, kLongestName);
    }

    ByteView bytes_;
    std::vector<Section> sections_;
    std::uint64_t imageBase_ = 0;
};

// A DLL name the loader would look for by name alone.
bool plainName(const std::string& name)
{
    // The cast keeps bytes of 0x80 and above from turning negative where char is signed and being
    // taken for control characters.
    return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20;
    });
}

// Reads one table of `entrySize`-byte descriptors at `rva`, each naming a DLL
// at `nameAt` within it, until an entry of zeros. `toRva` turns a stored
// name address into an RVA (old delay-load tables store addresses).
Status readTable(const Image& image, std::uint64_t rva, unsigned entrySize, unsigned nameAt, bool delayed,
                 const std::string& table, std::vector<PeImport>& out)
{
    for (std::uint32_t i = 0;; ++i) {
        if (i == kMostDescriptors)
            return unreadable("的" + table + "没有结尾");
        // An entry must lie whole within one section's stored bytes. The dereferences below rely
        // on this, and on nameAt + 4 not exceeding entrySize.
        const auto where = image.place(rva + std::uint64_t(i) * entrySize);
        if (!where || where->second < entrySize)
            return unreadable("的" + table + "超出文件范围");
        // Compared as 32-bit words, so entrySize must be a multiple of 4. An entry with only its
        // name at zero is not the end; it fails the name check below.
        bool zeros = true;
        for (unsigned b = 0; b < entrySize; b += 4)
            zeros = zeros && image.bytes_.u32(where->first + b) == 0u;
        if (zeros)
            return {};
        std::uint64_t nameRva = *image.bytes_.u32(where->first + nameAt);
        if (delayed) {
            // Attribute bit 0 clear: the table stores addresses, not RVAs.
            if ((*image.bytes_.u32(where->first) & 1u) == 0) {
                if (nameRva < image.imageBase_)
                    return unreadable("的" + table + "中有一项的名字不在映像内");
                // With an image base of 0x10000000, a stored 0x10002050 becomes RVA 0x2050.
                nameRva -= image.imageBase_;
            }
        }
        const auto name = nameRva ? image.name(nameRva) : std::nullopt;
        if (!name)
            return unreadable("的" + table + "中有一项的名字无法读出");
        if (!plainName(*name))
            return unreadable("导入的 DLL 名“" + *name + "”不是单纯的文件名");
        // Windows ignores case in DLL names, so KERNEL32.dll and kernel32.DLL are one entry. `out`
        // is shared by both tables and the ordinary one is read first, so a DLL named in both
        // stays marked as not delayed.
        const auto same = [&name](const PeImport& seen) {
            return std::equal(seen.dll.begin(), seen.dll.end(), name->begin(), name->end(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            });
        };
        if (std::none_of(out.begin(), out.end(), same))
            out.push_back(PeImport{*name, delayed});
    }
}

} // namespace

// Looks at two bytes only, so a text starting with "MZ" passes here and fails isPeImage().
bool looksLikePe(std::span<const unsigned char> bytes)
{
    return bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z';
}

namespace {

// What every loader reads before anything else: no system loads a file
// whose headers are not all there.
struct Headers {
    std::uint16_t machine = 0;
    std::uint16_t sectionCount = 0;
    std::uint64_t optional = 0;  // the optional header's offset
    std::uint16_t optionalSize = 0;
    bool wide = false;  // PE32+
};

Result<Headers> headers(const ByteView& bytes)
{
    if (bytes.size() < 2 || bytes.u16(0) != 0x5a4du)  // "MZ"
        return unreadable("没有 MZ 头");
    const auto peAt = bytes.u32(0x3c);
    if (!peAt)
        return unreadable("的 DOS 头不完整");
    // An offset past the end of the file yields no value, which also compares unequal and is
    // refused here.
    if (bytes.u32(*peAt) != 0x00004550u)  // "PE\0\0"
        return unreadable("的 PE 头不在文件内");
    Headers h;
    // Widened to 64 bits so that an offset near 4 GB cannot wrap round to the start of the file.
    const std::uint64_t coff = std::uint64_t(*peAt) + 4;
    const auto machine = bytes.u16(coff);
    const auto sectionCount = bytes.u16(coff + 2);
    const auto optionalSize = bytes.u16(coff + 16);
    if (!machine || !sectionCount || !optionalSize)
        return unreadable("的 COFF 头不完整");
    h.machine = *machine;
    h.sectionCount = *sectionCount;
    h.optionalSize = *optionalSize;
    h.optional = coff + 20;
    if (!bytes.holds(h.optional, h.optionalSize))
        return unreadable("的可选头超出文件范围");
    const auto magic = bytes.u16(h.optional);
    // The data directories start at 96 in PE32 and 112 in PE32+. Requiring that much lets
    // readPeImports() dereference the image base and the directory count without checks of its
    // own.
    if (!magic || (*magic != 0x10b && *magic != 0x20b) || h.optionalSize < (*magic == 0x10b ? 96u : 112u))
        return unreadable("的可选头无法识别");
    h.wide = *magic == 0x20b;
    return h;
}

} // namespace

bool isPeImage(std::span<const unsigned char> bytes)
{
    return headers(ByteView(bytes)).ok();
}

Result<PeImports> readPeImports(std::span<const unsigned char> data)
{
    const ByteView bytes(data);
    const Result<Headers> found = headers(bytes);
    if (!found)
        return found.error();
    const Headers& h = *found;
    // Not checked in headers(), so isPeImage() still accepts such a file although its imports are
    // refused.
    if (h.sectionCount > kMostSections)
        return unreadable("的节数不合理");
    const std::uint64_t optional = h.optional;
    const bool wide = h.wide;
    const std::uint64_t directories = optional + (wide ? 112 : 96);
    const std::uint32_t directoryCount = *bytes.u32(optional + (wide ? 108 : 92));

    Image image(bytes);
    image.imageBase_ = wide ? *bytes.u64(optional + 24) : *bytes.u32(optional + 28);
    const std::uint64_t table = optional + h.optionalSize;
    if (!bytes.holds(table, std::uint64_t(h.sectionCount) * 40))
        return unreadable("的节表超出文件范围");
    for (unsigned i = 0; i < h.sectionCount; ++i) {
        const std::uint64_t at = table + std::uint64_t(i) * 40;
        image.sections_.push_back(
            Section{*bytes.u32(at + 12), *bytes.u32(at + 8), *bytes.u32(at + 16), *bytes.u32(at + 20)});
    }

    PeImports out;
    out.machine = h.machine;
    const auto directory = [&](unsigned index) -> std::uint32_t {
        const std::uint64_t at = directories + std::uint64_t(index) * 8;
        // Zero stands for "no such table". A PE32 entry 13 spans 200 to 208, so an optional header
        // of 224 bytes holds it and one of 200 does not.
        if (index >= directoryCount || at + 8 > optional + h.optionalSize)
            return 0;
        return *bytes.u32(at);
    };
    // The directory's size field is not used; the entry of zeros ends the table. An import
    // descriptor is 20 bytes with its name at 12, a delay-load one 32 bytes with its name at 4.
    if (const std::uint32_t rva = directory(kImportDirectory))
        if (Status read = readTable(image, rva, 20, 12, false, "导入表", out.imports); !read)
            return read.error();
    if (const std::uint32_t rva = directory(kDelayImportDirectory))
        if (Status read = readTable(image, rva, 32, 4, true, "延迟导入表", out.imports); !read)
            return read.error();
    return out;
}

} // namespace kd::enc
