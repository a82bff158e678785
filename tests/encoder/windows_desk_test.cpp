// What a Linux desk set to the maker's Windows DLL reads from its site file
// and its environment, and what crosses to Wine: the DLL's and the simulated
// desk's paths as Wine names them, the prefix, and the architecture a DLL's
// header says.

#include "core/encoder/windows_desk.h"
#include "tests/encoder/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

using kd::enc::WindowsArch;
using Site = std::unordered_map<std::string, std::string>;

// One row of the site table. A non-zero `error` selects the failure branch, where `errorWords`
// must appear in the message and `windows` is not looked at; with 0 only `windows` counts.
struct SiteCase {
    const char* name;
    Site site;
    bool windows;            // a Windows desk comes back
    int error;               // else this code (0: a Linux desk)
    const char* errorWords;  // in the error's message
};

class SiteValues : public ::testing::TestWithParam<SiteCase> {};

TEST_P(SiteValues, GiveTheDeskOrSayWhichKeyIsWrong)
{
    const SiteCase& c = GetParam();
    // Only the site file speaks here.
    EnvVar platform("KEYDESK_ENCODER_PLATFORM", nullptr), dir("KEYDESK_WINDOWS_LIBRARY_DIR", nullptr),
        arch("KEYDESK_WINDOWS_LIBRARY_ARCH", nullptr);
    const auto desk = kd::enc::windowsDeskFrom(c.site);
    // A refused site has no desk to look into, so this branch returns before the checks on the
    // value.
    if (c.error != 0) {
        ASSERT_FALSE(desk);
        EXPECT_EQ(desk.error().code, c.error);
        EXPECT_NE(desk.error().message.find(c.errorWords), std::string::npos) << desk.error().message;
        return;
    }
    // Two layers are checked: the result says the site file was acceptable, the optional inside it
    // says whether a Windows desk was asked for. A Linux desk is therefore a success holding an
    // empty optional, not an error.
    ASSERT_TRUE(desk) << desk.error().message;
    EXPECT_EQ(desk->has_value(), c.windows);
}

const SiteCase kSiteCases[] = {
    {"Unset", {}, false, 0, ""},
    {"Linux", {{"encoder_platform", "Linux"}}, false, 0, ""},
    {"Windows", {{"encoder_platform", "windows"}, {"windows_library_dir", "/srv/dll"}}, true, 0, ""},
    {"UnknownPlatform", {{"encoder_platform", "dos"}}, false, kd::enc::kBadSiteValue, "encoder_platform = dos"},
    {"NoFolder", {{"encoder_platform", "windows"}}, false, kd::enc::kBadSiteValue, "windows_library_dir"},
    {"RelativeFolder",
     {{"encoder_platform", "windows"}, {"windows_library_dir", "dll"}},
     false,
     kd::enc::kBadSiteValue,
     "windows_library_dir = dll"},
    {"UnknownArch",
     {{"encoder_platform", "windows"}, {"windows_library_dir", "/srv/dll"}, {"windows_library_arch", "arm"}},
     false,
     kd::enc::kBadSiteValue,
     "windows_library_arch = arm"},
    {"PortNumberOutOfRange",
     {{"encoder_platform", "windows"}, {"windows_library_dir", "/srv/dll"}, {"windows_com0", "/dev/ttyS0"}},
     false,
     kd::enc::kBadSiteValue,
     "windows_com0"},
    {"PortNotADevicePath",
     {{"encoder_platform", "windows"}, {"windows_library_dir", "/srv/dll"}, {"windows_com2", "ttyUSB0"}},
     false,
     kd::enc::kBadSiteValue,
     "windows_com2 = ttyUSB0"},
};

// The row's name becomes part of the test's name, so it must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(WindowsDesk, SiteValues, ::testing::ValuesIn(kSiteCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(WindowsDesk, TheEnvironmentOverridesTheSiteAndThePrefixIsTheClerksOwn)
{
    EnvVar platform("KEYDESK_ENCODER_PLATFORM", "windows"), dir("KEYDESK_WINDOWS_LIBRARY_DIR", "/opt/maker"),
        arch("KEYDESK_WINDOWS_LIBRARY_ARCH", nullptr), prefix("KEYDESK_WINE_PREFIX", nullptr),
        home("HOME", "/home/clerk"), data("XDG_DATA_HOME", nullptr), wine("KEYDESK_WINE_DIR", nullptr),
        hosts("KEYDESK_WINDOWS_HOST_DIR", "/usr/lib/keydesk/windows");
    // The site contradicts the environment on platform and folder, so the checks below can tell
    // which one won. The blanks around the port must be gone from the result.
    const auto desk = kd::enc::windowsDeskFrom(
        {{"encoder_platform", "linux"}, {"windows_library_dir", "/srv/dll"}, {"windows_com1", " /dev/ttyUSB0 "}});
    ASSERT_TRUE(desk && *desk);
    const kd::enc::WindowsDesk& d = **desk;
    EXPECT_EQ(d.arch, WindowsArch::X86);  // the makers' DLLs are mostly 32-bit
    EXPECT_EQ(d.libraryFolder, "/opt/maker");
    // With XDG_DATA_HOME unset the prefix falls back to .local/share under HOME. Its last part
    // carries the architecture, so 32-bit and 64-bit DLLs get separate prefixes.
    EXPECT_EQ(d.prefix, "/home/clerk/.local/share/keydesk/wine-x86");
    EXPECT_EQ(d.hostProgram, "/usr/lib/keydesk/windows/x86/keydesk-encoder-host.exe");
    EXPECT_EQ(d.wine, "/usr/lib/wine/wine");
    // The number in the key is the map's key: windows_com1 gives entry 1.
    ASSERT_EQ(d.comPorts.size(), 1u);
    EXPECT_EQ(d.comPorts.at(1), "/dev/ttyUSB0");

    EnvVar x64("KEYDESK_WINDOWS_LIBRARY_ARCH", "X64"), own("XDG_DATA_HOME", "/data");
    // An empty site is enough here, because `platform` and `dir` above are still in scope and
    // supply what the site would. The architecture is given as X64, so capitals must be accepted.
    const auto wide = kd::enc::windowsDeskFrom({});
    ASSERT_TRUE(wide && *wide);
    EXPECT_EQ((*wide)->wine, "/usr/lib/wine/wine64");
    EXPECT_EQ((*wide)->prefix, "/data/keydesk/wine-x64");
}

TEST(WindowsDesk, PathsCrossToWineOnDriveZ)
{
    EXPECT_EQ(kd::enc::windowsPath("/srv/酒店/dll/LockSDK.dll"), "Z:\\srv\\酒店\\dll\\LockSDK.dll");
    // Dot segments are resolved before the slashes are turned, and the trailing separator
    // survives.
    EXPECT_EQ(kd::enc::windowsPath("/srv/./dll/../dll/"), "Z:\\srv\\dll\\");

    kd::enc::WindowsDesk desk;
    desk.prefix = "/home/clerk/.local/share/keydesk/wine-x86";
    const auto env = kd::enc::wineEnvironment(
        desk, {"HOME=/home/clerk", "WINEPREFIX=/home/clerk/.wine", "WINEARCH=win64", "CARD_SIM_DIR=/tmp/desk",
               "WINEDEBUG=+relay"});
    // Compares whole NAME=value entries, so a name present with another value does not count.
    const auto has = [&env](const std::string& e) { return std::find(env.begin(), env.end(), e) != env.end(); };
    EXPECT_TRUE(has("WINEPREFIX=/home/clerk/.local/share/keydesk/wine-x86"));
    // The caller's entry has to be gone, not merely joined by the new one: with two entries of one
    // name, which one counts would depend on the reader.
    EXPECT_FALSE(has("WINEPREFIX=/home/clerk/.wine"));
    EXPECT_FALSE(has("WINEARCH=win64"));
    EXPECT_TRUE(has("CARD_SIM_DIR=Z:\\tmp\\desk"));
    EXPECT_TRUE(has("WINEDEBUG=+relay"));  // the caller's own choice stays
    EXPECT_TRUE(has("WINEDLLOVERRIDES=mscoree,mshtml="));
    EXPECT_TRUE(has("HOME=/home/clerk"));
}

TEST(WindowsDesk, TheDllsHeaderSaysItsArchitecture)
{
    TempDir dir;
    // Builds the smallest header the check needs: MZ, the offset 0x40 stored at 0x3c, the
    // four-byte signature there, and the machine number right after it, low byte first. For
    // 0x8664, byte 0x44 is 0x64 and byte 0x45 is 0x86.
    const auto pe = [&dir](const char* name, std::uint16_t machine, const char* signature = "PE\0\0") {
        std::string bytes(0x80, '\0');
        bytes[0] = 'M';
        bytes[1] = 'Z';
        bytes[0x3c] = 0x40;
        // The explicit length keeps the two NULs. Built from the pointer alone, the string would
        // end after "PE", and the replacement would shorten the buffer and shift what follows.
        bytes.replace(0x40, 4, std::string(signature, 4));
        bytes[0x44] = static_cast<char>(machine & 0xff);
        bytes[0x45] = static_cast<char>(machine >> 8);
        std::ofstream(dir.path() / name, std::ios::binary) << bytes;
        return dir.path() / name;
    };
    EXPECT_EQ(kd::enc::windowsArchOf(pe("x86.dll", 0x014c)), WindowsArch::X86);
    EXPECT_EQ(kd::enc::windowsArchOf(pe("x64.dll", 0x8664)), WindowsArch::X64);
    EXPECT_EQ(kd::enc::windowsArchOf(pe("arm.dll", 0xaa64)), std::nullopt);
    // The machine number is the one accepted for x86.dll, so only the signature can cause the
    // refusal.
    EXPECT_EQ(kd::enc::windowsArchOf(pe("ne.dll", 0x014c, "NE\0\0")), std::nullopt);
    // Two bytes end long before 0x3c, where the header offset would be read.
    std::ofstream(dir.path() / "short.dll") << "MZ";
    EXPECT_EQ(kd::enc::windowsArchOf(dir.path() / "short.dll"), std::nullopt);
    EXPECT_EQ(kd::enc::windowsArchOf(dir.path() / "missing.dll"), std::nullopt);

    EXPECT_TRUE(kd::enc::checkWindowsLibrary(dir.path() / "x86.dll", WindowsArch::X86));
    const auto other = kd::enc::checkWindowsLibrary(dir.path() / "x86.dll", WindowsArch::X64);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().code, kd::enc::kOtherArchitecture);
}

} // namespace
