// Starting the encoder host on Windows: the program name, read wide from the
// environment, which the host inherits as it is (its DLL search is bounded
// in the host itself).

#include "core/encoder/host_os.h"

#include "core/platform/path_text.h"
#include "core/platform/win_text.h"

namespace kd::enc::host_os {

const char* const kProgramName = "keydesk-encoder-host.exe";

// The pipe breaks as the host exits; a host that has not ended shortly after
// is ended and reported as crashed.
const bool kClosedChannelWaitsForTheLimit = false;

std::filesystem::path programFromEnvironment()
{
    // Read wide: the suite may live in a folder such as C:\酒店\keydesk.
    return kd::win::environment(L"KEYDESK_ENCODER_HOST");
}

std::optional<std::vector<std::string>> hostEnvironment()
{
    return std::nullopt;
}

// Every library is native here.
Result<std::optional<WindowsDesk>> windowsDesk()
{
    return std::optional<WindowsDesk>();
}

Result<kd::platform::Process> startUnderWine(const WindowsDesk&, const std::string&, channel::Handle)
{
    return Error{kd::platform::kCannotStart, "Wine is for Linux desks"};
}

Result<std::string> pathUnderWine(const WindowsDesk&, const std::filesystem::path& file)
{
    return kd::platform::pathText(file);
}

} // namespace kd::enc::host_os
