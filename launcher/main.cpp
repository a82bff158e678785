// keydesk-launch: starts a keydesk module in the desk folder, where the
// desk's hotel.ini lives: the modules read hotel.ini from their working
// folder, and a desktop entry cannot read the site file to find it.
//
// Called as keydesk-lock, keydesk-read, ... (links to this program); the
// module comes from that name. Arguments go to the module.
//
// The desk folder: KEYDESK_DESK_DIR when set and not empty, else desk_dir in
// the site file the programs read (keydesk.conf beside them, else
// /etc/keydesk/keydesk.conf), else /var/lib/keydesk.
//
// Exit status: the module's own (read: 0 = the PMS took the card's report,
// 1 = closed without a report; any module: 3 = no display, kExitNoDisplay in
// ui/display.h); 2 when the module could not be started here (a site file it
// cannot read, no usable desk folder).

#include "core/site/site_file.h"
#include "core/text/printable.h"
#include "launcher_programs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kCannotStart = 2;

std::string folderOf(const std::string& file)
{
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash == 0 ? 1 : slash);
}

// The suite folder: where this program's file is, links resolved, so each
// keydesk-<module> link on PATH leads back to it.
std::string suiteFolder(const char* argv0)
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    if (n > 0 && n < static_cast<ssize_t>(sizeof path))
        return folderOf(std::string(path, static_cast<std::size_t>(n)));
    char resolved[PATH_MAX];
    return folderOf(::realpath(argv0, resolved) ? resolved : argv0);
}

bool exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool isFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool may(const std::string& path, int mode) { return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0; }

// A path or value for the terminal: the site file and the environment are
// the clerks' and the administrator's to write, so what would move the
// cursor or reorder the line is written out (core/text/printable.h).
std::string shown(const std::string& value) { return kd::text::printable(value); }

} // namespace

int main(int argc, char** argv)
{
    const std::string called = argc > 0 && argv[0] ? argv[0] : "keydesk-launch";
    const std::string name = called.substr(called.rfind('/') + 1);
    const char* who = name.c_str();

    std::string program;
    for (const kd::launcher::Launched& l : kd::launcher::kLaunched) {
        if (name == l.launcher)
            program = l.program;
    }
    if (program.empty()) {
        std::fprintf(stderr, "%s: start me as %.*s\n", shown(name).c_str(), static_cast<int>(kd::launcher::kLauncherNames.size()),
                     kd::launcher::kLauncherNames.data());
        return kCannotStart;
    }

    const std::string suite = suiteFolder(called.c_str());

    // The same site file the programs read: the first one that exists; the
    // last one is named when none does.
    const std::vector<std::filesystem::path> files = kd::site::siteFilesFor(suite);
    const std::filesystem::path found = kd::site::firstExisting(files);
    const std::string site = (found.empty() ? files.back() : found).string();

    // A site file that is there but cannot be read (nor a folder that hides
    // whether it is there) would leave the module without its desk folder and
    // PMS settings: say so rather than start with the defaults.
    const std::string siteFolder = folderOf(site);
    if ((exists(site) && !may(site, R_OK)) || (isFolder(siteFolder) && !may(siteFolder, X_OK))) {
        std::fprintf(stderr, "%s: cannot read the site file %s (the desk's clerks need read access to it)\n", who,
                     shown(site).c_str());
        return kCannotStart;
    }

    // The desk folder, and what named it for the messages.
    std::string desk;
    std::string from;
    if (const char* variable = std::getenv("KEYDESK_DESK_DIR"); variable && *variable) {
        desk = variable;
        from = "KEYDESK_DESK_DIR";
    }
    if (desk.empty() && !found.empty()) {
        desk = kd::site::readSiteFile(found)["desk_dir"];
        from = "desk_dir in " + site;
    }
    if (desk.empty()) {
        desk = "/var/lib/keydesk";
        from = "the default";
    }

    if (desk.front() != '/') {
        std::fprintf(stderr, "%s: the desk folder must be an absolute path, not \"%s\" (%s)\n", who,
                     shown(desk).c_str(), shown(from).c_str());
        return kCannotStart;
    }
    if (::chdir(desk.c_str()) != 0) {
        const int error = errno;
        std::fprintf(stderr, "%s: cannot enter the desk folder %s (%s): %s\n", who, shown(desk).c_str(),
                     shown(from).c_str(), std::strerror(error));
        return kCannotStart;
    }
    // What a shell's cd would leave for the module.
    ::setenv("PWD", desk.c_str(), 1);

    // Clerks who share the desk share its files: whatever a module creates
    // here stays writable for the desk's group.
    ::umask(002);

    const std::string path = suite + "/" + program;
    std::vector<char*> arguments{const_cast<char*>(path.c_str())};
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    ::execv(path.c_str(), arguments.data());
    const int error = errno;
    std::fprintf(stderr, "%s: cannot start %s: %s\n", who, shown(path).c_str(), std::strerror(error));
    // As a shell's exec fails: 127 for a program that is not there, else 126.
    return error == ENOENT ? 127 : 126;
}
