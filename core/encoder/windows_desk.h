#pragma once
// A Linux desk that drives the maker's Windows DLL: the encoder host's
// Windows build runs under Wine, in a prefix of the clerk's own, and speaks
// the same channel as the native host. What the desk sets (the site file,
// or the environment for tests) and what Wine needs to hear, in one place:
// the programs, the setup command and the desk check read it from here.

#include "core/result/result.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kd::enc {

enum class WindowsArch { X86, X64 };

// "x86", "x64".
std::string_view archName(WindowsArch arch);
// "x86"/"x64" (also "i386", "win32", "amd64", "win64"; any case), else nothing.
std::optional<WindowsArch> archFromText(std::string_view text);

// Error codes for a desk whose Windows settings cannot be used (a range of
// their own, 140-149, among the suite's codes).
enum WindowsDeskError {
    kBadSiteValue = 140,    // a site value that means nothing
    kWineMissing,           // Wine, or its half for the architecture, is not installed
    kPrefixUnusable,        // the prefix is missing, not the clerk's, or not Wine's
    kNotWindowsLibrary,     // the file is not a Windows DLL
    kOtherArchitecture,     // a DLL of the other architecture
    kCannotRun32Bit,        // this machine cannot run 32-bit programs
    kHostMissing,           // keydesk-encoder-host.exe for the architecture is not installed
};

struct WindowsDesk {
    WindowsArch arch = WindowsArch::X86;
    // The maker's DLLs; LockSDK.dll and the others are looked for here only.
    std::filesystem::path libraryFolder;
    // WINEPREFIX: the clerk's own, one per architecture.
    std::filesystem::path prefix;
    // keydesk-encoder-host.exe built for `arch`.
    std::filesystem::path hostProgram;
    // Wine's loader for `arch` (/usr/lib/wine/wine or wine64) and its server.
    std::filesystem::path wine;
    std::filesystem::path wineServer;
    // COMn -> the device it stands for (dosdevices/comN).
    std::map<int, std::filesystem::path> comPorts;
};

// The desk's choice, from the environment first, then the site file:
//   encoder_platform      KEYDESK_ENCODER_PLATFORM       linux (default) or windows
//   windows_library_dir   KEYDESK_WINDOWS_LIBRARY_DIR    the DLLs' folder, absolute
//   windows_library_arch  KEYDESK_WINDOWS_LIBRARY_ARCH   x86 (default) or x64
//   windows_comN          -                              COMN's device, e.g. /dev/ttyUSB0
//   -                     KEYDESK_WINE_PREFIX            the prefix (default: defaultPrefix)
//   -                     KEYDESK_WINDOWS_HOST_DIR       holds x86/ and x64/keydesk-encoder-host.exe
//   -                     KEYDESK_WINE_DIR               Wine's loaders (default /usr/lib/wine)
// Nothing for a Linux library; an error (kBadSiteValue) naming the key for
// a value that means nothing. `siteValues` are the site file's keys.
Result<std::optional<WindowsDesk>> windowsDeskFrom(const std::unordered_map<std::string, std::string>& siteValues);
// The same from the site file the running program reads.
Result<std::optional<WindowsDesk>> windowsDeskFromSite();

// ${XDG_DATA_HOME:-~/.local/share}/keydesk/wine-<arch>; never the clerk's ~/.wine.
std::filesystem::path defaultPrefix(WindowsArch arch);

// A path as Wine names it on the Windows side: its drive Z: is the file
// system's root, so /srv/dll/LockSDK.dll is Z:\srv\dll\LockSDK.dll (what
// `winepath -w` prints for a prefix made by keydesk-wine-setup, without
// starting Wine). `path` must be absolute.
std::string windowsPath(const std::filesystem::path& path);

// The environment the Windows host gets: `base` with WINEPREFIX set, Wine's
// own messages and its Mono/Gecko installers off (unless the caller set
// WINEDEBUG), and CARD_SIM_DIR, when set, in its Windows form.
std::vector<std::string> wineEnvironment(const WindowsDesk& desk, std::vector<std::string> base);

// Whether Wine can run the host for this desk: the loader is there, the
// host program is there, the prefix is the clerk's and was made by Wine.
// The error says what the administrator does.
Status checkWine(const WindowsDesk& desk);

// Whether `file` is a Windows DLL for the desk's architecture; the error
// (kNotWindowsLibrary, kOtherArchitecture) names the file and the fix.
Status checkWindowsLibrary(const std::filesystem::path& file, WindowsArch arch);

// The PE machine of a Windows program or DLL: nothing when `file` is not one.
std::optional<WindowsArch> windowsArchOf(const std::filesystem::path& file);

} // namespace kd::enc
