// The loader on Windows: the file is found by the suite's own rules, loaded
// by its full wide path from a folder whose name is not ASCII, its
// dependencies only from beside it, entry points by their exact names, and
// a refusal worded by the system.

#include "core/encoder/library.h"
#include "core/encoder/trust.h"
#include "tests/windows/win_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

using kd::enc::Library;
using namespace kd::wintest;

namespace {

fs::path systemFolder()
{
    wchar_t buffer[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(buffer, MAX_PATH);
    return fs::path(std::wstring(buffer, n));
}

// The names in a loaded module's export table, in the table's (sorted) order.
std::vector<std::string> exportedNames(HMODULE module)
{
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::vector<std::string> names;
    if (dir.Size == 0)
        return names;
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    const auto* rvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.emplace_back(reinterpret_cast<const char*>(base + rvas[i]));
    return names;
}

struct Exports {
    const char* library;
    const wchar_t* file;
    std::vector<const char*> names;
};

void PrintTo(const Exports& e, std::ostream* os) { *os << e.library; }

// Every name the suite looks up, as each maker spells it.
const Exports kExports[] = {
    {"LockSDK", L"LockSDK.dll",
     {"TP_Configuration", "TP_MakeGuestCardEx", "TP_ReadGuestCard", "TP_ReadGuestCardEx", "TP_CancelCard"}},
    {"Icdll", L"Icdll.dll", {"OpenPort", "ClosePort", "Beep", "GetCardNo", "ReadData", "CanCelCard", "IssueData"}},
    {"NewICDll", L"NewICDll.dll",
     {"OpenPort", "ClosePort", "BeepNow", "GetCardNo", "GetCardNoForMHD", "ReadData", "IssueData", "CancelCard",
      "ReadRecord", "GetRoomFor70", "GetOneRecordFor70"}},
};

} // namespace

TEST(WindowsLoader, NamesAndSearchesTheWindowsWay)
{
    EXPECT_EQ(kd::enc::libraryFileName("LockSDK"), "LockSDK.dll");
    {
        EnvVar unset(L"ENCODER_LIB_DIR", std::nullopt);
        EXPECT_EQ(kd::enc::librarySearchFolders(), (std::vector<fs::path>{programFolder(), systemFolder()}));
    }
    HotelFolder hotel;
    EnvVar dir(L"ENCODER_LIB_DIR", hotel.keydesk());
    EXPECT_EQ(kd::enc::librarySearchFolders(), std::vector<fs::path>{hotel.keydesk()});
}

class ExportedNames : public ::testing::TestWithParam<Exports> {};

TEST_P(ExportedNames, LoadFromAHotelFolderAndResolveExactly)
{
    const Exports& e = GetParam();
    HotelFolder hotel;
    const fs::path copy = hotel.copy(simLib(e.file));
    EnvVar dir(L"ENCODER_LIB_DIR", hotel.keydesk());
    {
        Library lib(e.library);
        ASSERT_TRUE(lib.load()) << lib.loadError();
        EXPECT_EQ(lib.fullPath(), copy);
        for (const char* name : e.names) {
            EXPECT_NE(lib.symbol(name), nullptr) << name;
            // Looked up exactly: no other spelling is found.
            std::string lower(name);
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_EQ(lib.symbol(lower.c_str()), nullptr) << lower;
        }
        EXPECT_EQ(lib.symbol("NoSuchFunction"), nullptr);
        // The table holds these names and nothing else: no __stdcall
        // decoration (TP_Configuration@4) beside or instead of them.
        std::vector<std::string> want(e.names.begin(), e.names.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(exportedNames(::GetModuleHandleW(copy.c_str())), want);
    }
}

INSTANTIATE_TEST_SUITE_P(Libraries, ExportedNames, ::testing::ValuesIn(kExports),
                         [](const auto& p) { return std::string(p.param.library); });

TEST(WindowsLoader, NeverLooksInTheWorkingDirectory)
{
    HotelFolder hotel;
    hotel.copy(simLib(L"LockSDK.dll"));
    WorkingDir inside(hotel.keydesk());
    EnvVar unset(L"ENCODER_LIB_DIR", std::nullopt);
    Library lib("LockSDK");
    EXPECT_FALSE(lib.load());
    EXPECT_EQ(lib.loadError(),
              "LockSDK.dll not found in: " + text(programFolder()) + ", " + text(systemFolder()));
}

TEST(WindowsLoader, TakesALibrarysDependenciesFromBesideItOnly)
{
    HotelFolder hotel;
    EnvVar dir(L"ENCODER_LIB_DIR", hotel.keydesk());
    hotel.copy(testLib(L"dependent", L"Dependent.dll"));
    {
        // Helper.dll in the working directory only: not found.
        const fs::path elsewhere = hotel.root() / L"工作";
        hotel.copy(testLib(L"dependent", L"Helper.dll"), elsewhere);
        WorkingDir inside(elsewhere);
        Library lib("Dependent");
        EXPECT_FALSE(lib.load());
        EXPECT_NE(lib.loadError().find("cannot load " + text(hotel.keydesk() / L"Dependent.dll") + ": error 126"),
                  std::string::npos)
            << lib.loadError();
    }
    hotel.copy(testLib(L"dependent", L"Helper.dll"));
    Library lib("Dependent");
    ASSERT_TRUE(lib.load()) << lib.loadError();
    using Answer = int(KD_ENCODER_CALL*)();
    const auto answer = reinterpret_cast<Answer>(lib.symbol("kd_dependent_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 43);
    // What the trust check reads from its import table: Helper.dll beside it.
    const kd::enc::TrustVerdict verdict = kd::enc::judgeLibrary(hotel.keydesk() / L"Dependent.dll");
    EXPECT_FALSE(verdict.refused) << verdict.refused->message;
    ASSERT_EQ(verdict.dependencies.size(), 1u);
    EXPECT_EQ(verdict.dependencies.front().filename(), fs::path(L"Helper.dll"));
}

TEST(WindowsLoader, ReportsARefusalInTheSystemsWords)
{
    HotelFolder hotel;
    std::ofstream(hotel.keydesk() / L"LockSDK.dll") << "not a library";
    EnvVar dir(L"ENCODER_LIB_DIR", hotel.keydesk());
    Library lib("LockSDK");
    EXPECT_FALSE(lib.load());
    const std::string start = "cannot load " + text(hotel.keydesk() / L"LockSDK.dll") + ": error 193: ";
    ASSERT_EQ(lib.loadError().substr(0, start.size()), start) << lib.loadError();
    EXPECT_GT(lib.loadError().size(), start.size()) << "no text from FormatMessageW";
}
