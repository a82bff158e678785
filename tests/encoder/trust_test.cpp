// Only trusted code loads: a library file and its folder must be owned by
// root or by the running user and not writable by group or others, and so
// must every dependency the system loader would take from beside it - an
// ELF's $ORIGIN dependencies, a DLL's imports in its folder. Through the
// real loader, on real files in temp folders. And the readers of the
// dependency tables refuse a cut or hostile file instead of reading past it.
//
// CI runs as root: "owned by another user" is made with chown (skipped, and
// said so, when the test cannot chown), and root's own files are loaded by a
// desk user through tests/support/desk_user.h.

#include "core/encoder/elf_dynamic.h"
#include "core/encoder/host_caller.h"
#include "core/encoder/library.h"
#include "core/encoder/pe_imports.h"
#include "core/encoder/trust.h"
#include "tests/encoder/crafted_pe.h"
#include "tests/encoder/temp_dir.h"
#include "tests/support/desk_user.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace kd::enc;
using namespace kd::test::pe;

namespace {

const fs::path kTrustDir = KD_TRUST_DIR;
constexpr uid_t kOtherUser = 4321;  // no one's: "another user"
constexpr fs::perms kFolder = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                              | fs::perms::others_read | fs::perms::others_exec;  // 0755
constexpr fs::perms kFile = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
                            | fs::perms::others_read;  // 0644
constexpr fs::perms kOpen = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
                            | fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;  // 0666

std::vector<unsigned char> bytesOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& file, const std::vector<unsigned char>& bytes)
{
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

bool chownTo(const fs::path& p, uid_t uid) { return ::lchown(p.c_str(), uid, uid) == 0; }

// How a case spoils a file or folder of the desk.
enum class Spoil { None, OtherOwner, GroupWritable, OthersWritable };

// Applies `how` to `p`; false when this test cannot (chown needs root).
bool spoil(const fs::path& p, Spoil how)
{
    switch (how) {
    case Spoil::None:
        return true;
    case Spoil::OtherOwner:
        return chownTo(p, kOtherUser);
    case Spoil::GroupWritable:
        fs::permissions(p, fs::perms::group_write, fs::perm_options::add);
        return true;
    case Spoil::OthersWritable:
        fs::permissions(p, fs::perms::others_write, fs::perm_options::add);
        return true;
    }
    return false;
}

struct TrustCase {
    const char* name;
    Spoil library = Spoil::None;
    Spoil folder = Spoil::None;
    Spoil dependency = Spoil::None;
    Spoil deeper = Spoil::None;  // a dependency of the dependency
    const char* atFault = nullptr;  // the file named, or nullptr: it loads
    const char* why = nullptr;      // part of the reason
};

void PrintTo(const TrustCase& c, std::ostream* os) { *os << c.name; }

// A case's name as GoogleTest takes it.
template <class Info>
std::string caseName(const Info& row)
{
    std::string name = row.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

// --- Linux: the library, its folder and its $ORIGIN dependencies -----------

class ElfTrust : public ::testing::TestWithParam<TrustCase> {};

TEST_P(ElfTrust, LoadsOnlyWhatRootOrTheUserOwnsAndNoOneElseMayWrite)
{
    const TrustCase& c = GetParam();
    TempDir dir;
    const fs::path desk = dir.path() / "lib";
    fs::create_directory(desk);
    for (const char* name : {"libTrustMain.so", "libTrustDep.so", "libTrustLeaf.so"}) {
        fs::copy_file(kTrustDir / name, desk / name);
        fs::permissions(desk / name, kFile);
    }
    fs::permissions(desk, kFolder);
    if (!spoil(desk / "libTrustMain.so", c.library) || !spoil(desk, c.folder)
        || !spoil(desk / "libTrustDep.so", c.dependency) || !spoil(desk / "libTrustLeaf.so", c.deeper))
        GTEST_SKIP() << "cannot give a file to another user (chown needs root)";
    EnvVar env("ENCODER_LIB_DIR", desk.c_str());

    Library lib("TrustMain");
    if (!c.atFault) {
        ASSERT_TRUE(lib.load()) << lib.loadError();
        using Fn = int (*)();
        const auto answer = reinterpret_cast<Fn>(lib.symbol("kd_trust_answer"));
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer(), 42);
        const TrustVerdict verdict = judgeLibrary(desk / "libTrustMain.so");
        EXPECT_EQ(verdict.dependencies,
                  (std::vector<fs::path>{desk / "libTrustDep.so", desk / "libTrustLeaf.so"}));
        return;
    }
    EXPECT_FALSE(lib.load());
    EXPECT_EQ(lib.loadFailure(), kOpenToOthers);
    const std::string& error = lib.loadError();
    const fs::path named = std::string(c.atFault) == "lib" ? desk : desk / c.atFault;
    EXPECT_NE(error.find(fs::canonical(named).string() + " " + c.why), std::string::npos) << error;
    EXPECT_NE(error.find("必须属于 root 或当前用户"), std::string::npos) << error;
    const TrustVerdict verdict = judgeLibrary(desk / "libTrustMain.so");
    ASSERT_TRUE(verdict.refused);
    EXPECT_EQ(verdict.refused->message, error);
}

const TrustCase kElfCases[] = {
    {"safe", {}, {}, {}, {}, nullptr, nullptr},
    {"library owned by another user", Spoil::OtherOwner, {}, {}, {}, "libTrustMain.so", "属于另一个用户"},
    {"folder owned by another user", {}, Spoil::OtherOwner, {}, {}, "lib", "属于另一个用户"},
    {"library group-writable", Spoil::GroupWritable, {}, {}, {}, "libTrustMain.so", "可被组或其他用户写入"},
    {"folder writable by others", {}, Spoil::OthersWritable, {}, {}, "lib", "可被组或其他用户写入"},
    {"dependency beside it writable by others", {}, {}, Spoil::OthersWritable, {}, "libTrustDep.so",
     "可被组或其他用户写入（权限 0646）"},
    {"dependency beside it owned by another user", {}, {}, Spoil::OtherOwner, {}, "libTrustDep.so", "属于另一个用户"},
    {"the dependency's own dependency group-writable", {}, {}, {}, Spoil::GroupWritable, "libTrustLeaf.so",
     "可被组或其他用户写入"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ElfTrust, ::testing::ValuesIn(kElfCases),
                         caseName<::testing::TestParamInfo<TrustCase>>);

// Root's library, loaded by a desk user: root is trusted, as the guide says.
TEST(ElfTrust, RootsLibraryLoadsForADeskUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand root's files to a desk user";
    TempDir dir;
    fs::permissions(dir.path(), kFolder);
    const fs::path desk = dir.path() / "lib";
    fs::create_directory(desk);
    for (const char* name : {"libTrustMain.so", "libTrustDep.so", "libTrustLeaf.so"})
        fs::copy_file(kTrustDir / name, desk / name);
    fs::permissions(desk, kFolder);
    const std::string said = kd::test::asDeskUser([&desk] {
        Library lib("TrustMain", "libTrustMain.so", {desk});
        return lib.load() ? std::string("loaded") : lib.loadError();
    });
    EXPECT_EQ(said, "loaded");
}

// Made unsafe after a first load: the next load, in a new Library as every
// new host has, refuses it.
TEST(ElfTrust, AFolderMadeWritableAfterALoadRefusesTheNextLoad)
{
    TempDir dir;
    const fs::path desk = dir.path() / "lib";
    fs::create_directory(desk);
    for (const char* name : {"libTrustMain.so", "libTrustDep.so", "libTrustLeaf.so"})
        fs::copy_file(kTrustDir / name, desk / name);
    fs::permissions(desk, kFolder);
    {
        Library first("TrustMain");
        ASSERT_TRUE(first.loadFile(desk / "libTrustMain.so")) << first.loadError();
    }
    fs::permissions(desk, fs::perms::all);
    Library next("TrustMain");
    EXPECT_FALSE(next.loadFile(desk / "libTrustMain.so"));
    EXPECT_EQ(next.loadFailure(), kOpenToOthers);
    EXPECT_NE(next.loadError().find(desk.string() + " 可被组或其他用户写入"), std::string::npos) << next.loadError();
}

// A relative run path would be read from the working folder, the desk
// folder: refused, whatever lies there.
TEST(ElfTrust, ARelativeRunPathIsRefused)
{
    TempDir dir;
    fs::copy_file(kTrustDir / "libTrustRelative.so", dir.path() / "libTrustRelative.so");
    Library lib("TrustRelative", "libTrustRelative.so", {dir.path()});
    EXPECT_FALSE(lib.load());
    EXPECT_EQ(lib.loadFailure(), kOpenToOthers);
    EXPECT_NE(lib.loadError().find("RUNPATH 含相对文件夹“lib”"), std::string::npos) << lib.loadError();
}

// --- A Windows DLL (also one run under Wine): the DLLs it imports beside it --

class DllTrust : public ::testing::TestWithParam<TrustCase> {};

// A desk set to the maker's DLL, found as the programs find it: the refusal
// comes before Wine is started.
TEST_P(DllTrust, LoadsOnlyWhatRootOrTheUserOwnsAndNoOneElseMayWrite)
{
    const TrustCase& c = GetParam();
    TempDir dir;
    const fs::path desk = dir.path() / "dll";
    fs::create_directory(desk);
    writeBytes(desk / "LockSDK.dll", crafted({"KERNEL32.dll", "Helper.dll"}, {"Late.dll"}));
    // Names on disk in another case than the tables': Windows and Wine match them anyway.
    writeBytes(desk / "helper.DLL", crafted({"Deeper.dll"}));
    writeBytes(desk / "deeper.dll", crafted({}));
    writeBytes(desk / "late.dll", crafted({}));
    for (const char* name : {"LockSDK.dll", "helper.DLL", "deeper.dll", "late.dll"})
        fs::permissions(desk / name, kFile);
    fs::permissions(desk, kFolder);
    if (!spoil(desk / "LockSDK.dll", c.library) || !spoil(desk, c.folder)
        || !spoil(desk / "helper.DLL", c.dependency) || !spoil(desk / "deeper.dll", c.deeper))
        GTEST_SKIP() << "cannot give a file to another user (chown needs root)";

    HostOptions options;
    options.windows = WindowsDesk{};
    options.windows->libraryFolder = desk;
    Library locator = libraryLocator("LockSDK", options);
    const fs::path found = locator.locate();
    const TrustVerdict verdict = judgeLibrary(desk / "LockSDK.dll");
    if (!c.atFault) {
        EXPECT_EQ(found, desk / "LockSDK.dll") << locator.loadError();
        EXPECT_FALSE(verdict.refused);
        EXPECT_EQ(verdict.dependencies,
                  (std::vector<fs::path>{desk / "helper.DLL", desk / "deeper.dll", desk / "late.dll"}));
        return;
    }
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(locator.loadFailure(), kOpenToOthers);
    const std::string& error = locator.loadError();
    const fs::path named = std::string(c.atFault) == "dll" ? desk : desk / c.atFault;
    EXPECT_NE(error.find(named.string() + " " + c.why), std::string::npos) << error;
    ASSERT_TRUE(verdict.refused);
    EXPECT_EQ(verdict.refused->file.filename(), std::string(c.atFault) == "dll" ? fs::path("LockSDK.dll")
                                                                               : fs::path(c.atFault));

    // As the clerk's box has it, through the host caller.
    HostCaller host("LockSDK", options);
    const kd::Status loaded = host.load();
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().message.find(named.string()), std::string::npos) << loaded.error().message;
}

const TrustCase kDllCases[] = {
    {"safe", {}, {}, {}, {}, nullptr, nullptr},
    {"DLL and folder owned by another user", Spoil::OtherOwner, Spoil::OtherOwner, {}, {}, "LockSDK.dll",
     "属于另一个用户"},
    {"folder owned by another user", {}, Spoil::OtherOwner, {}, {}, "dll", "属于另一个用户"},
    {"folder group-writable", {}, Spoil::GroupWritable, {}, {}, "dll", "可被组或其他用户写入"},
    {"imported DLL beside it writable by others", {}, {}, Spoil::OthersWritable, {}, "helper.DLL",
     "可被组或其他用户写入（权限 0646）"},
    {"imported DLL beside it owned by another user", {}, {}, Spoil::OtherOwner, {}, "helper.DLL", "属于另一个用户"},
    {"what the imported DLL imports, group-writable", {}, {}, {}, Spoil::GroupWritable, "deeper.dll",
     "可被组或其他用户写入"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DllTrust, ::testing::ValuesIn(kDllCases),
                         caseName<::testing::TestParamInfo<TrustCase>>);

// --- the readers -------------------------------------------------------------

TEST(PeImports, ReadsTheImportAndDelayLoadTables)
{
    const auto imports = readPeImports(crafted({"KERNEL32.dll", "Helper.dll", "helper.dll"}, {"Late.dll"}));
    ASSERT_TRUE(imports) << imports.error().message;
    EXPECT_EQ(imports->machine, 0x014c);
    ASSERT_EQ(imports->imports.size(), 3u);  // a name twice counts once
    EXPECT_EQ(imports->imports[0].dll, "KERNEL32.dll");
    EXPECT_EQ(imports->imports[1].dll, "Helper.dll");
    EXPECT_EQ(imports->imports[2].dll, "Late.dll");
    EXPECT_TRUE(imports->imports[2].delayed);
    const auto none = readPeImports(crafted({}));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->imports.empty());
}

// The mingw-built Dependent.dll of the Windows tests imports Helper.dll.
TEST(PeImports, ReadsWhatTheCrossCompilerMakes)
{
    const fs::path dll = fs::path(KD_WINDOWS_BUILD_DIR) / "test-lib/dependent/Dependent.dll";
    if (!fs::exists(dll))
        GTEST_SKIP() << dll << " is not built (scripts/windows-test.sh builds it)";
    const auto imports = readPeImports(bytesOf(dll));
    ASSERT_TRUE(imports) << imports.error().message;
    EXPECT_EQ(imports->machine, 0x8664);
    bool helper = false;
    for (const PeImport& i : imports->imports)
        helper = helper || i.dll == "Helper.dll";
    EXPECT_TRUE(helper);
}

struct Malformed {
    const char* name;
    void (*spoil)(std::vector<unsigned char>&);
};

void PrintTo(const Malformed& m, std::ostream* os) { *os << m.name; }

const Malformed kMalformedPe[] = {
    {"empty", [](auto& b) { b.clear(); }},
    {"MZ alone", [](auto& b) { b.resize(2); }},
    {"cut in the DOS header", [](auto& b) { b.resize(0x3d); }},
    {"PE header past the end", [](auto& b) { put(b, 0x3c, 0xfffffff0, 4); }},
    {"PE header at the very end", [](auto& b) { put(b, 0x3c, b.size() - 2, 4); }},
    {"cut in the COFF header", [](auto& b) { b.resize(kPeAt + 10); }},
    {"cut in the optional header", [](auto& b) { b.resize(kOptional + 50); }},
    {"optional header longer than the file", [](auto& b) { put(b, kPeAt + 20, 0xffff, 2); }},
    {"optional header too short", [](auto& b) { put(b, kPeAt + 20, 8, 2); }},
    {"unknown optional header", [](auto& b) { put(b, kOptional, 0x0107, 2); }},
    {"sections without number", [](auto& b) { put(b, kPeAt + 6, 0xffff, 2); }},
    {"section table past the end", [](auto& b) { b.resize(kSections + 20); }},
    {"import table outside every section", [](auto& b) { put(b, kOptional + 96 + 8, 0x7ffffff0, 4); }},
    {"import table in the section's last bytes", [](auto& b) { put(b, kOptional + 96 + 8, kRva + 0x200 - 4, 4); }},
    {"section's data past the end", [](auto& b) { put(b, kSections + 20, 0xfffffe00, 4); }},
    {"section larger in the file than the file", [](auto& b) { b.resize(kRaw + 0x30); }},
    {"name past the end",
     [](auto& b) { put(b, kRaw + 12, 0xfffffff0, 4); }},
    {"name without an end",
     [](auto& b) {
         std::fill(b.begin() + static_cast<std::ptrdiff_t>(kFirstName), b.end(), 'A');
     }},
    {"name empty", [](auto& b) { b[kFirstName] = 0; }},
    {"name with a path",
     [](auto& b) { std::memcpy(&b[kFirstName], "..\\x.dll", 9); }},
    {"entry without a name", [](auto& b) { put(b, kRaw + 12, 0, 4); }},
    {"table without an end",
     [](auto& b) {
         // Every descriptor names the same DLL, to the section's end.
         const std::uint32_t name = kRva + (kFirstName - kRaw);
         for (std::size_t at = kRaw; at + 20 <= b.size(); at += 20) {
             std::fill(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 20), 1);
             put(b, at + 12, name, 4);
         }
     }},
    {"old-style delay table below the image base",
     [](auto& b) {
         put(b, kRaw + 2 * 20, 0, 4);         // attributes: addresses, not RVAs
         put(b, kRaw + 2 * 20 + 4, 0x20, 4);  // an address below the image base
     }},
};

class PeMalformed : public ::testing::TestWithParam<Malformed> {};

TEST_P(PeMalformed, IsRefusedNotReadPast)
{
    std::vector<unsigned char> bytes = crafted({"Helper.dll"}, {"Late.dll"});
    ASSERT_TRUE(readPeImports(bytes));
    GetParam().spoil(bytes);
    // Exactly as long as the file: a sanitizer sees any read past it.
    const std::vector<unsigned char> exact(bytes.begin(), bytes.end());
    const auto imports = readPeImports(exact);
    ASSERT_FALSE(imports) << "read " << (imports ? imports->imports.size() : 0) << " imports";
    EXPECT_EQ(imports.error().code, kUnreadableDependencies);
    EXPECT_EQ(imports.error().message.rfind("PE 文件", 0), 0u) << imports.error().message;
}

INSTANTIATE_TEST_SUITE_P(Cases, PeMalformed, ::testing::ValuesIn(kMalformedPe),
                         caseName<::testing::TestParamInfo<Malformed>>);

// A DLL whose import table cannot be read is not loaded: what it would load
// with it cannot be judged.
TEST(DllTrust, AnUnreadableImportTableIsRefused)
{
    TempDir dir;
    std::vector<unsigned char> bytes = crafted({"Helper.dll"});
    put(bytes, kRaw + 12, 0xfffffff0, 4);
    writeBytes(dir.path() / "LockSDK.dll", bytes);
    const TrustVerdict verdict = judgeLibrary(dir.path() / "LockSDK.dll");
    ASSERT_TRUE(verdict.refused);
    EXPECT_EQ(verdict.refused->code, kUnreadableDependencies);
    EXPECT_NE(verdict.refused->message.find("无法读出 " + (dir.path() / "LockSDK.dll").string() + " 的依赖"),
              std::string::npos)
        << verdict.refused->message;
}

TEST(ElfDynamic, ReadsNeededNamesAndTheRunPath)
{
    const auto dynamic = readElfDynamic(bytesOf(kTrustDir / "libTrustMain.so"));
    ASSERT_TRUE(dynamic) << dynamic.error().message;
    EXPECT_NE(std::find(dynamic->needed.begin(), dynamic->needed.end(), "libTrustDep.so"), dynamic->needed.end());
    EXPECT_TRUE(dynamic->hasRunpath);
    EXPECT_EQ(dynamic->runpath, std::vector<std::string>{"$ORIGIN"});
}

// Offsets in a 64-bit little-endian ELF file, read here to aim the damage.
std::uint64_t le(const std::vector<unsigned char>& b, std::size_t at, unsigned width)
{
    std::uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i)
        v |= std::uint64_t(b[at + i]) << (8 * i);
    return v;
}

std::size_t dynamicHeader(const std::vector<unsigned char>& b)
{
    const std::size_t at = le(b, 0x20, 8);
    for (std::size_t i = 0; i < le(b, 0x38, 2); ++i)
        if (le(b, at + i * 56, 4) == 2)
            return at + i * 56;
    return 0;
}

const Malformed kMalformedElf[] = {
    {"cut in the file header", [](auto& b) { b.resize(0x30); }},
    {"unknown class", [](auto& b) { b[4] = 7; }},
    {"program headers past the end", [](auto& b) { put(b, 0x20, 0xfffffffffff0, 8); }},
    {"program headers without number", [](auto& b) { put(b, 0x38, 0xffff, 2); }},
    {"program header too small", [](auto& b) { put(b, 0x36, 8, 2); }},
    {"dynamic segment past the end", [](auto& b) { put(b, dynamicHeader(b) + 8, 0xfffffffffff0, 8); }},
    {"dynamic segment longer than the file", [](auto& b) { put(b, dynamicHeader(b) + 32, 0xfffffffffff0, 8); }},
    {"dynamic segment without an end", [](auto& b) { put(b, dynamicHeader(b) + 32, 16, 8); }},
    {"cut in the dynamic segment",
     [](auto& b) { b.resize(static_cast<std::size_t>(le(b, dynamicHeader(b) + 8, 8)) + 8); }},
};

class ElfMalformed : public ::testing::TestWithParam<Malformed> {};

TEST_P(ElfMalformed, IsRefusedNotReadPast)
{
    std::vector<unsigned char> bytes = bytesOf(kTrustDir / "libTrustMain.so");
    ASSERT_TRUE(readElfDynamic(bytes));
    ASSERT_NE(dynamicHeader(bytes), 0u);
    GetParam().spoil(bytes);
    const std::vector<unsigned char> exact(bytes.begin(), bytes.end());
    const auto dynamic = readElfDynamic(exact);
    ASSERT_FALSE(dynamic);
    EXPECT_EQ(dynamic.error().code, kUnreadableDependencies);
}

INSTANTIATE_TEST_SUITE_P(Cases, ElfMalformed, ::testing::ValuesIn(kMalformedElf),
                         caseName<::testing::TestParamInfo<Malformed>>);

} // namespace
