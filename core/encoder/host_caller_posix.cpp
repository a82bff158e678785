// Starting the encoder host on POSIX: the program name, and an environment
// whose library path cannot reach the working directory.

#include "core/encoder/host_os.h"
#include "core/encoder/library.h"

#include <cstdlib>
#include <string_view>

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

} // namespace kd::enc::host_os
