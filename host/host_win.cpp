// The encoder host on Windows: a fault ends it at once with its exception's
// code, no dialog box; DLLs load only from the host's, the library's and the
// system folder; the channel is a handle no child of the library inherits.

#include "host/host_os.h"

#include "core/encoder/call.h"
#include "core/encoder/wire.h"
#include "core/platform/win_text.h"

#include <atomic>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace kd::enc::host {

namespace {

// Set for a host under Wine, where the module sees only the low byte of our
// exit code: a fault is told there as the call's answer first.
channel::Handle faultAnswers = channel::kNone;
std::atomic_flag faultTold = ATOMIC_FLAG_INIT;

// A library that faults ends the host at once with the exception's code, which
// the module reports: no error box, no debugger, nothing to wait for.
LONG WINAPI endOnFault(EXCEPTION_POINTERS* info)
{
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    if (faultAnswers != channel::kNone && !faultTold.test_and_set()) {
        wire::Response told;
        told.error = kLibraryCrashed;
        told.message = kd::win::exitText(code);
        channel::writeAnswer(faultAnswers, wire::encode(told));
    }
    ::TerminateProcess(::GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

// The channel moves off standard input (and output) to handles no child of
// the library inherits; standard input becomes NUL and standard output goes
// where standard error goes, so a library that reads or prints cannot break
// a frame.
channel::Ends takeChannel(ChannelOn on)
{
    const HANDLE self = ::GetCurrentProcess();
    const auto take = [self](DWORD which) {
        HANDLE copy = nullptr;
        if (!::DuplicateHandle(self, ::GetStdHandle(which), self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
            return channel::kNone;
        return reinterpret_cast<channel::Handle>(copy);
    };
    channel::Ends ends;
    ends.in = take(STD_INPUT_HANDLE);
    ends.out = on == ChannelOn::Input ? ends.in : take(STD_OUTPUT_HANDLE);
    if (ends.in == channel::kNone || ends.out == channel::kNone)
        return {};
    const int nul = ::_open("NUL", _O_RDONLY);
    ::_dup2(nul, 0);  // closes the inherited handle behind descriptor 0
    ::_close(nul);
    ::_dup2(2, 1);
    ::SetStdHandle(STD_INPUT_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(0)));
    ::SetStdHandle(STD_OUTPUT_HANDLE, ::GetStdHandle(STD_ERROR_HANDLE));
    return ends;
}

} // namespace

channel::Ends prepare(ChannelOn on)
{
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // A library that loads another by name while it runs gets the host's
    // folder, its own folder (added when it is loaded) and the system folder
    // - never the working directory, the desk folder, which the classic
    // search includes.
    ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    ::SetUnhandledExceptionFilter(endOnFault);
    const channel::Ends ends = takeChannel(on);
    if (on == ChannelOn::InputAndOutput)
        faultAnswers = ends.out;
    return ends;
}

void allowDependenciesFrom(const std::filesystem::path& file)
{
    if (file.is_absolute())
        ::AddDllDirectory(file.parent_path().c_str());
}

} // namespace kd::enc::host
