// Starting the encoder host on POSIX: the program name, and an environment
// whose library path cannot reach the working directory; and the host's
// Windows build under Wine for a desk that uses the maker's Windows DLL.

#include "core/encoder/host_os.h"
#include "core/encoder/library.h"

#include <cstdio>
#include <fstream>

#include <cstdlib>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace kd::enc::host_os {

const char* const kProgramName = "keydesk-encoder-host";

// The host's end closes as it exits, a moment before its end can be
// collected; a library that closed the channel itself runs on to the limit.
const bool kClosedChannelWaitsForTheLimit = true;

std::filesystem::path programFromEnvironment()
{
    if (const char* program = std::getenv("KEYDESK_ENCODER_HOST"); program && *program)
        return program;
    return {};
}

// Our environment, but with LD_LIBRARY_PATH cut to its absolute entries
// (left out when none are left): a relative or empty entry would let a
// vendor library's own dependencies load from the working directory, the
// desk folder, and run their code.
std::optional<std::vector<std::string>> hostEnvironment()
{
    constexpr std::string_view kLibraryPath = "LD_LIBRARY_PATH=";
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with(kLibraryPath)) {
            env.emplace_back(text);
            continue;
        }
        if (std::string kept = absoluteLibraryPath(text.substr(kLibraryPath.size())); !kept.empty())
            env.push_back(std::string(kLibraryPath) + kept);
    }
    return env;
}

namespace {

using kd::platform::Process;

// How long Wine's server stays after the last program of the desk closed:
// its start (and its services') is what makes a cold host take seconds.
constexpr const char* kServerLinger = "-p3600";

// Whether Wine's server for `prefix` listens: at
// /tmp/.wine-UID/server-DEV-INO/socket, named after the prefix folder's
// device and inode (Wine's own rule), or - Debian's Wine - in the folder
// under /tmp whose name the prefix's file "wineserver" holds.
bool wineServerRuns(const std::filesystem::path& prefix)
{
    struct stat folder {};
    if (::stat(prefix.c_str(), &folder) != 0)
        return false;
    char server[64];
    std::snprintf(server, sizeof server, "server-%llx-%llx", static_cast<unsigned long long>(folder.st_dev),
                  static_cast<unsigned long long>(folder.st_ino));
    std::vector<std::filesystem::path> places{std::filesystem::path("/tmp") /
                                              (".wine-" + std::to_string(::getuid()))};
    std::string named;
    if (std::getline(std::ifstream(prefix / "wineserver"), named) && !named.empty()
        && named.find('/') == std::string::npos && named != "..")
        places.push_back(std::filesystem::path("/tmp") / named);
    for (const auto& place : places) {
        struct stat socket {};
        if (::lstat((place / server / "socket").c_str(), &socket) == 0 && S_ISSOCK(socket.st_mode))
            return true;
    }
    return false;
}

// Starts Wine's server for the desk's prefix, kept for the session, unless
// one runs already. Its first process returns once the server listens; a
// server that does not come up is left to Wine, which starts its own.
void keepWineServer(const WindowsDesk& desk, const std::vector<std::string>& env)
{
    if (wineServerRuns(desk.prefix))
        return;
    Result<Process> server = Process::start({desk.wineServer, {kServerLinger}, env, kd::platform::kNoHandle});
    if (server)
        server->waitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(10));
}

} // namespace

Result<std::optional<WindowsDesk>> windowsDesk()
{
    return windowsDeskFromSite();
}

Result<Process> startUnderWine(const WindowsDesk& desk, const std::string& baseName, channel::Handle theirs)
{
    if (const Status usable = checkWine(desk); !usable)
        return usable.error();
    std::vector<std::string> env = wineEnvironment(desk, *hostEnvironment());
    keepWineServer(desk, env);
    // Wine gives a Windows program its standard input for reading only, so
    // the host answers on its standard output: the same socket.
    Result<Process> host = Process::start({desk.wine, {desk.hostProgram.string(), "--stdio", baseName}, std::move(env),
                                           theirs, theirs});
    if (!host && host.error().code == kd::platform::kNotExecutable && desk.arch == WindowsArch::X86)
        return Error{kCannotRun32Bit, "这台电脑的系统内核不能运行 32 位程序，因此无法使用 32 位的 Windows 编码器库 "
                                          + baseName + ".dll。请管理员向厂商索取 64 位的 DLL 并把 windows_library_arch "
                                            "设为 x64，或换用能运行 32 位程序的内核。"};
    if (!host)
        return Error{kWineMissing, "无法启动 Wine（" + desk.wine.string() + "）：" + host.error().message
                                       + "。请管理员检查 Wine 的安装（docs/admin.md）。"};
    return host;
}

Result<std::string> pathUnderWine(const WindowsDesk& desk, const std::filesystem::path& file)
{
    if (const Status ok = checkWindowsLibrary(file, desk.arch); !ok)
        return ok.error();
    return windowsPath(file);
}

} // namespace kd::enc::host_os
