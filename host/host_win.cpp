// The encoder host on Windows: a fault ends it at once with its exception's
// code, no dialog box; DLLs load only from the host's, the library's and the
// system folder; the channel is a handle no child of the library inherits.

#include "host/host_os.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace kd::enc::host {

namespace {

// A library that faults ends the host at once with the exception's code, which
// the module reports: no error box, no debugger, nothing to wait for.
LONG WINAPI endOnFault(EXCEPTION_POINTERS* info)
{
    ::TerminateProcess(::GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// The channel moves off standard input to a handle no child of the library
// inherits; standard input becomes NUL and standard output goes where
// standard error goes, so a library that reads or prints cannot break a frame.
HANDLE takeChannel()
{
    const HANDLE self = ::GetCurrentProcess();
    HANDLE channel = nullptr;
    if (!::DuplicateHandle(self, ::GetStdHandle(STD_INPUT_HANDLE), self, &channel, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    const int nul = ::_open("NUL", _O_RDONLY);
    ::_dup2(nul, 0);  // closes the inherited handle behind descriptor 0
    ::_close(nul);
    ::_dup2(2, 1);
    ::SetStdHandle(STD_INPUT_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(0)));
    ::SetStdHandle(STD_OUTPUT_HANDLE, ::GetStdHandle(STD_ERROR_HANDLE));
    return channel;
}

} // namespace

channel::Handle prepare()
{
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // A library that loads another by name while it runs gets the host's
    // folder, its own folder (added when it is loaded) and the system folder
    // - never the working directory, the desk folder, which the classic
    // search includes.
    ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    ::SetUnhandledExceptionFilter(endOnFault);
    const HANDLE channel = takeChannel();
    return channel ? reinterpret_cast<channel::Handle>(channel) : channel::kNone;
}

void allowDependenciesFrom(const std::filesystem::path& file)
{
    if (file.is_absolute())
        ::AddDllDirectory(file.parent_path().c_str());
}

} // namespace kd::enc::host
