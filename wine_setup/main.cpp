// keydesk-wine-setup: run as each clerk on a desk that uses the encoder
// maker's Windows DLL. Makes the clerk's Wine prefix for the DLL's
// architecture (or checks the one there), maps the COM ports keydesk.conf
// names, and says whether the programs can now run the Windows encoder host.
//
// Exit status: 0 set up (also when the desk uses Linux libraries and there is
// nothing to do), 1 a step failed (the last line says what to do), 2 bad
// arguments.

#include "wine_setup/wine_setup.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

constexpr const char* kHelp =
    "Usage: keydesk-wine-setup [--arch x86|x64]\n"
    "Sets up Wine for this user on a desk that uses the encoder maker's Windows DLL\n"
    "(encoder_platform = windows in keydesk.conf): makes the user's Wine prefix\n"
    "(~/.local/share/keydesk/wine-<arch>, or KEYDESK_WINE_PREFIX) or checks the one\n"
    "there, and maps the COM ports named as windows_comN = /dev/... in keydesk.conf.\n"
    "Run it as each clerk, not as root for them.\n"
    "\n"
    "  --arch x86|x64  the DLL's architecture, whatever keydesk.conf says; also\n"
    "                  prepares a desk that is not switched to Windows yet\n"
    "  --help          print this and exit\n";

int badArguments(const std::string& why)
{
    std::fprintf(stderr, "keydesk-wine-setup: %s\nTry \"keydesk-wine-setup --help\".\n", why.c_str());
    return kd::wine_setup::kBadArguments;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace kd::wine_setup;

    std::optional<kd::enc::WindowsArch> arch;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return kDone;
        }
        std::string_view value;
        if (arg == "--arch" && i + 1 < argc)
            value = argv[++i];
        else if (arg.starts_with("--arch="))
            value = arg.substr(7);
        else if (arg == "--arch")
            return badArguments("--arch wants x86 or x64");
        else
            return badArguments("unexpected argument \"" + std::string(arg) + "\"");
        arch = kd::enc::archFromText(value);
        if (!arch)
            return badArguments("--arch wants x86 or x64, not \"" + std::string(value) + "\"");
    }

    // Root's prefix would be root's: Wine refuses a prefix someone else
    // owns, so the clerk's programs could never use it. Plain root (no
    // sudo) sets up root's own.
    if (const char* by = std::getenv("SUDO_USER"); by && *by && ::geteuid() == 0) {
        std::fprintf(stderr,
                     "keydesk-wine-setup: do not run this with sudo: the Wine prefix would belong to root and no "
                     "clerk's programs could use it. Run keydesk-wine-setup as the clerk, without sudo (an "
                     "administrator may run: sudo -u CLERK -H keydesk-wine-setup).\n");
        return kFailed;
    }

    const auto desk = deskFor(arch);
    if (!desk) {
        std::fprintf(stderr, "keydesk-wine-setup: %s\n", desk.error().message.c_str());
        return kFailed;
    }
    if (!*desk) {
        std::printf("This desk uses the makers' Linux libraries (encoder_platform is not windows in keydesk.conf): "
                    "nothing to set up.\n"
                    "To prepare Wine before the desk is switched to a Windows DLL, run: keydesk-wine-setup --arch x86 "
                    "(or x64).\n");
        return kDone;
    }
    return setUp(**desk, arch.has_value());
}
