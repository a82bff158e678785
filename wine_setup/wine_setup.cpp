#include "wine_setup/wine_setup.h"

#include "core/encoder/library.h"
#include "core/platform/process.h"
#include "core/site/site_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace kd::wine_setup {

namespace fs = std::filesystem;
using enc::WindowsArch;
using enc::WindowsDesk;
using namespace std::chrono_literals;

namespace {

constexpr const char* kName = "keydesk-wine-setup";

// wineboot on a slow desk PC takes half a minute; much longer means it hangs.
constexpr auto kBootLimit = 5min;
constexpr auto kCommandLimit = 2min;
// A server made for one command ends 3 s after it; one that outlives this
// was started to stay (the keydesk programs keep one for the session).
constexpr auto kServerEndLimit = 20s;

void step(const std::string& text) { std::printf("%s\n", text.c_str()); std::fflush(stdout); }

void warn(const std::string& text)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s: warning: %s\n", kName, text.c_str());
}

int fail(const std::string& text)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", kName, text.c_str());
    return kFailed;
}

std::string userName()
{
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? pw->pw_name : "uid " + std::to_string(::geteuid());
}

std::string groupName(gid_t gid)
{
    const group* gr = ::getgrgid(gid);
    return gr ? gr->gr_name : std::to_string(gid);
}

std::string bits(WindowsArch arch) { return arch == WindowsArch::X86 ? "32-bit" : "64-bit"; }
std::string wineArch(WindowsArch arch) { return arch == WindowsArch::X86 ? "win32" : "win64"; }

// --- running Wine ---------------------------------------------------------

struct Ran {
    std::string startError;  // empty: it started
    bool notExecutable = false;
    bool finished = false;   // ended within its time
    std::optional<int> exitCode;       // when it ended by exiting
    std::optional<std::string> ended;  // how it ended, when it did not exit
    std::string log;                   // its standard output and error

    bool ok() const { return startError.empty() && finished && exitCode == 0; }

    // "exit status 3" and Wine's last lines, for a failure message.
    std::string why() const
    {
        std::string text;
        if (!startError.empty())
            text = "could not start: " + startError;
        else if (!finished)
            text = "did not finish in time";
        else if (exitCode)
            text = "exit status " + std::to_string(*exitCode);
        else
            text = "ended abnormally (" + ended.value_or("unseen") + ")";
        std::vector<std::string> lines;
        std::istringstream in(log);
        for (std::string line; std::getline(in, line);) {
            line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
            if (!line.empty())
                lines.push_back(line);
        }
        const std::size_t from = lines.size() > 4 ? lines.size() - 4 : 0;
        for (std::size_t i = from; i < lines.size(); ++i)
            text += "\n    " + lines[i];
        return text;
    }
};

// Runs `program` with `environment`, its output kept for a failure message
// rather than mixed into the steps (in a file, not a pipe: a wineserver it
// leaves behind would hold a pipe open); killed at `limit`.
Ran run(const fs::path& program, const std::vector<std::string>& arguments,
        const std::vector<std::string>& environment, std::chrono::seconds limit)
{
    Ran ran;
    FILE* log = std::tmpfile();
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (!log || input < 0) {
        ran.startError = std::strerror(errno);
        if (log)
            std::fclose(log);
        if (input >= 0)
            ::close(input);
        return ran;
    }
    auto started = platform::Process::start(
        {program, arguments, environment, input, ::fileno(log), ::fileno(log)});
    ::close(input);
    if (!started) {
        ran.startError = started.error().message;
        ran.notExecutable = started.error().code == platform::kNotExecutable;
        std::fclose(log);
        return ran;
    }
    ran.finished = started->waitUntil(std::chrono::steady_clock::now() + limit);
    if (!ran.finished)
        started->kill();
    ran.exitCode = started->exitCode();
    ran.ended = started->endText();
    std::rewind(log);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, log)) > 0;)
        ran.log.append(buffer, n);
    std::fclose(log);
    return ran;
}

std::vector<std::string> wineEnvironment(const WindowsDesk& desk)
{
    std::vector<std::string> base;
    for (char** e = environ; *e; ++e)
        base.emplace_back(*e);
    return enc::wineEnvironment(desk, std::move(base));
}

// What a Wine program that could not start means for the administrator.
std::string cannotRunWine(const WindowsDesk& desk, const Ran& ran)
{
    if (ran.notExecutable && desk.arch == WindowsArch::X86)
        return "this machine cannot run 32-bit programs (" + desk.wine.string() + ": " + ran.startError
               + "): its kernel has no 32-bit support, so a 32-bit maker's DLL cannot be used on it. "
                 "Ask the maker for a 64-bit DLL (windows_library_arch = x64) or a Linux library.";
    return "cannot start " + desk.wine.string() + ": " + ran.startError;
}

// --- the prefix -----------------------------------------------------------

// The architecture line system.reg starts with ("win32", "win64"), if any.
std::optional<std::string> prefixArch(const fs::path& prefix)
{
    std::ifstream registry(prefix / "system.reg");
    std::string line;
    for (int i = 0; i < 8 && std::getline(registry, line); ++i) {
        if (line.starts_with("#arch=")) {
            line.erase(0, 6);
            line.erase(line.find_last_not_of(" \t\r") + 1);
            return line;
        }
    }
    return std::nullopt;
}

// `link` -> `target`, replacing a link already there in one step (a program
// opening the port meanwhile sees the old link or the new one).
Status replaceLink(const fs::path& link, const fs::path& target)
{
    std::error_code ec;
    if (fs::read_symlink(link, ec) == target)
        return {};
    const fs::path fresh = link.parent_path() / ("." + link.filename().string() + ".keydesk");
    fs::remove(fresh, ec);
    fs::create_symlink(target, fresh, ec);
    if (!ec)
        fs::rename(fresh, link, ec);
    if (ec) {
        fs::remove(fresh);
        return Error{0, "cannot link " + link.string() + " to " + target.string() + ": " + ec.message()};
    }
    return {};
}

enum class PrefixState { Missing, Usable, Refused };

// Makes the prefix with wineboot, or finds it there; a prefix of this
// clerk's and this architecture is left as it is, but for its drive Z:,
// which must be the root for paths to cross as Z:\...
PrefixState preparePrefix(const WindowsDesk& desk, std::string& refusal)
{
    const fs::path& prefix = desk.prefix;
    struct stat st {};
    if (::lstat(prefix.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return PrefixState::Missing;
        refusal = "cannot look at the Wine prefix " + prefix.string() + ": " + std::strerror(errno);
        return PrefixState::Refused;
    }
    std::error_code ec;
    const bool ours = S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    if (ours && fs::is_empty(prefix, ec))
        return PrefixState::Missing;
    const auto arch = ours ? prefixArch(prefix) : std::nullopt;
    if (ours && !arch && !fs::exists(prefix / "system.reg", ec)) {
        refusal = "the Wine prefix " + prefix.string() + " is a folder with other files in it, not a Wine prefix "
                  "(no system.reg). Move it away (or set KEYDESK_WINE_PREFIX to another folder) and run "
                  + std::string(kName) + " again.";
        return PrefixState::Refused;
    }
    if (arch == wineArch(desk.arch)) {
        if (fs::read_symlink(prefix / "dosdevices/z:", ec) != fs::path("/")) {
            fs::create_directories(prefix / "dosdevices", ec);
            if (const Status linked = replaceLink(prefix / "dosdevices/z:", "/"); !linked) {
                refusal = linked.error().message;
                return PrefixState::Refused;
            }
            step("drive Z: of the prefix is the root folder / again");
        }
    }
    // Anything else (another clerk's, another architecture, not a folder)
    // is for the desk check to name, with what to do.
    if (const Status usable = enc::checkWine(desk); !usable) {
        refusal = usable.error().message;
        return PrefixState::Refused;
    }
    return PrefixState::Usable;
}

int makePrefix(const WindowsDesk& desk)
{
    std::error_code ec;
    fs::create_directories(desk.prefix.parent_path(), ec);
    if (ec)
        return fail("cannot make the folder " + desk.prefix.parent_path().string() + " for the Wine prefix: "
                    + ec.message() + ".");
    std::vector<std::string> env = wineEnvironment(desk);
    env.push_back("WINEARCH=" + wineArch(desk.arch));
    step("prefix: making " + desk.prefix.string() + " (" + wineArch(desk.arch) + "); this takes up to a minute");
    const auto started = std::chrono::steady_clock::now();
    const Ran boot = run(desk.wine, {"wineboot", "--init"}, env, kBootLimit);
    if (!boot.startError.empty())
        return fail(cannotRunWine(desk, boot));
    if (!boot.ok()) {
        // A half-made prefix must not keep its server.
        run(desk.wineServer, {"-k"}, env, kCommandLimit);
        return fail("Wine could not make the prefix " + desk.prefix.string() + " (wineboot: " + boot.why()
                    + ")\nRemove the folder and run " + kName + " again; if it fails again, run "
                    "WINEPREFIX=" + desk.prefix.string() + " " + desk.wine.string()
                    + " wineboot --init to see Wine's own messages.");
    }
    run(desk.wineServer, {"-w"}, env, kCommandLimit);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    step("prefix: made in " + std::to_string(seconds.count()) + " s");
    return kDone;
}

// --- COM ports ------------------------------------------------------------

// Wine's mount manager makes dosdevices/comN afresh whenever Wine starts:
// from HKLM\Software\Wine\Ports first, then for the serial devices it finds.
// So a port is named there, and linked too, for a Wine already running.
int mapPorts(const WindowsDesk& desk)
{
    if (desk.comPorts.empty()) {
        step("COM ports: none named (windows_comN in keydesk.conf)");
        return kDone;
    }
    const std::vector<std::string> env = wineEnvironment(desk);
    for (const auto& [n, device] : desk.comPorts) {
        const std::string name = "COM" + std::to_string(n);
        const Ran added = run(desk.wine,
                              {"reg", "add", "HKLM\\Software\\Wine\\Ports", "/v", name, "/t", "REG_SZ", "/d",
                               device.string(), "/f"},
                              env, kCommandLimit);
        if (!added.startError.empty())
            return fail(cannotRunWine(desk, added));
        if (!added.ok())
            return fail("Wine could not record " + name + " -> " + device.string() + " in the prefix's registry (reg: "
                        + added.why() + ")");
    }
    // The mount manager a command started reads the ports once, at its start:
    // the links are made after it, so it cannot put back the old ones.
    const Ran waited = run(desk.wineServer, {"-w"}, env, kServerEndLimit);
    std::error_code ec;
    fs::create_directories(desk.prefix / "dosdevices", ec);
    for (const auto& [n, device] : desk.comPorts) {
        const std::string link = "com" + std::to_string(n);
        if (const Status linked = replaceLink(desk.prefix / "dosdevices" / link, device); !linked)
            return fail(linked.error().message);
        step("COM" + std::to_string(n) + ": " + device.string() + " (dosdevices/" + link + ")");
    }
    if (!waited.finished)
        step("a Wine server is running for this prefix: the ports are mapped now and stay so when it starts again");
    for (const auto& [n, device] : desk.comPorts) {
        if (const std::string why = deviceAccessWarning(device); !why.empty())
            warn("COM" + std::to_string(n) + ": " + why);
    }
    return kDone;
}

// A maker's DLL of the other architecture is the usual mistake: said now,
// before a clerk meets it at the desk.
void checkLibraries(const WindowsDesk& desk)
{
    if (desk.libraryFolder.empty())
        return;
    std::error_code ec;
    if (!fs::is_directory(desk.libraryFolder, ec)) {
        warn("the maker's DLL folder " + desk.libraryFolder.string() + " (windows_library_dir) is not there");
        return;
    }
    for (const auto& entry : fs::directory_iterator(desk.libraryFolder, ec)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (extension != ".dll" || !entry.is_regular_file(ec))
            continue;
        if (const Status fits = enc::checkWindowsLibrary(entry.path(), desk.arch); !fits)
            warn(fits.error().message);
    }
}

} // namespace

Result<std::optional<WindowsDesk>> deskFor(std::optional<WindowsArch> arch)
{
    if (!arch)
        return enc::windowsDeskFromSite();
    // The site's other keys (ports, prefix) stay; the platform and the
    // architecture are the option's, whatever the site file or environment say.
    auto site = site::readSiteFile(site::firstExisting(site::siteFilesFor(enc::runningProgramFolder())));
    const std::string archText(enc::archName(*arch));
    site["encoder_platform"] = "windows";
    site["windows_library_arch"] = archText;
    ::setenv("KEYDESK_ENCODER_PLATFORM", "windows", 1);
    ::setenv("KEYDESK_WINDOWS_LIBRARY_ARCH", archText.c_str(), 1);
    // A desk not yet switched may name no DLL folder; the prefix does not need one.
    const char* folderVariable = std::getenv("KEYDESK_WINDOWS_LIBRARY_DIR");
    const bool noFolder = (!folderVariable || !*folderVariable) && site["windows_library_dir"].empty();
    if (noFolder)
        site["windows_library_dir"] = "/";
    auto desk = enc::windowsDeskFrom(site);
    if (desk && *desk && noFolder)
        (*desk)->libraryFolder.clear();
    return desk;
}

std::string deviceAccessWarning(const fs::path& device)
{
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return device.string() + " is not there now (is the encoder plugged in?); Wine opens it when the "
                                     "programs use the port.";
        return "cannot look at " + device.string() + ": " + std::strerror(errno);
    }
    if (::faccessat(AT_FDCWD, device.c_str(), R_OK | W_OK, AT_EACCESS) == 0)
        return {};
    const std::string user = userName();
    const std::string group = groupName(st.st_gid);
    // In the group by the user database, but not in this session's groups:
    // they count from the next log-in.
    bool listed = false;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_gid == st.st_gid)
        listed = true;
    if (const struct group* gr = ::getgrgid(st.st_gid))
        for (char** member = gr->gr_mem; member && *member; ++member)
            listed = listed || user == *member;
    std::vector<gid_t> session(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    session.resize(static_cast<std::size_t>(std::max(::getgroups(static_cast<int>(session.size()), session.data()), 0)));
    const bool inSession =
        ::getegid() == st.st_gid || std::find(session.begin(), session.end(), st.st_gid) != session.end();
    if (listed && !inSession)
        return user + " is in the group " + group + " of " + device.string()
               + " but this session is not yet: log out and in again, then run the programs.";
    return user + " cannot read and write " + device.string() + " (group " + group
           + "). An administrator adds " + user + " to that group (serial ports: dialout), as root: usermod -aG "
           + group + " " + user + "; then " + user
           + " logs out and in. See \"Using the maker's Windows library on a Linux desk\" in "
             "/usr/share/doc/keydesk/admin.md.";
}

int setUp(const WindowsDesk& desk, bool archFromOption)
{
    step("desk: " + std::string(enc::archName(desk.arch)) + " (" + bits(desk.arch) + ") Windows library"
         + (archFromOption ? " (--arch)" : "")
         + (desk.libraryFolder.empty() ? std::string() : " in " + desk.libraryFolder.string()) + ", for "
         + userName());
    checkLibraries(desk);
    if (!desk.prefix.is_absolute())
        return fail("no home folder to keep the Wine prefix in (" + desk.prefix.string()
                    + "): set HOME, or KEYDESK_WINE_PREFIX to an absolute path.");

    // Nothing is made before Wine and the host are known to be there.
    if (const Status ready = enc::checkWine(desk);
        !ready && (ready.error().code == enc::kWineMissing || ready.error().code == enc::kHostMissing))
        return fail(ready.error().message);
    step("wine: " + desk.wine.string() + ", host " + desk.hostProgram.string());

    std::string refusal;
    switch (preparePrefix(desk, refusal)) {
    case PrefixState::Refused:
        return fail(refusal);
    case PrefixState::Usable:
        step("prefix: " + desk.prefix.string() + " (" + wineArch(desk.arch) + ") is there; left as it is");
        break;
    case PrefixState::Missing:
        if (const int made = makePrefix(desk); made != kDone)
            return made;
        break;
    }

    if (const int mapped = mapPorts(desk); mapped != kDone)
        return mapped;

    if (const Status ready = enc::checkWine(desk); !ready)
        return fail(ready.error().message);
    step("ready: Wine can run the " + std::string(enc::archName(desk.arch)) + " encoder host in "
         + desk.prefix.string());
    return kDone;
}

} // namespace kd::wine_setup
