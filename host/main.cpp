// keydesk-encoder-host: runs one encoder library's calls for a card module or
// the test tool, so that whatever the library does - crash, abort, exit,
// write past a buffer, hang - happens here and not in the window's process.
//
// Started by the module with its channel as standard input; one request at a
// time (see core/encoder/wire.h). Ends when the channel closes. On Linux it
// also ends when the module does (the parent-death signal); on Windows the
// module keeps it in a job object that ends it when the module's last handle
// to the job goes.

#include "core/encoder/direct_caller.h"
#include "core/encoder/library.h"
#include "core/encoder/wire.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <csignal>
#endif

namespace {

using namespace kd::enc;

// Room beyond each buffer that the library is not told about: a write there
// is caught, reported, and never reaches anything else.
constexpr std::size_t kGuard = 4096;
constexpr unsigned char kGuardByte = 0xA5;

wire::Response failure(int code, std::string message)
{
    wire::Response r;
    r.error = code;
    r.message = std::move(message);
    return r;
}

wire::Response runCall(Library& library, const Call& call)
{
    if (const kd::Status ok = checkCall(call); !ok)
        return failure(ok.error().code, ok.error().message);
    void* fn = library.symbol(call.function.c_str());
    if (!fn)
        return failure(kFunctionMissing, call.function);

    std::vector<std::vector<unsigned char>> blocks;
    std::vector<char*> pointers;
    for (const Buffer& b : call.buffers) {
        auto& block = blocks.emplace_back(b.capacity + kGuard, kGuardByte);
        std::fill(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(b.capacity), 0);
        std::copy(b.bytes.begin(), b.bytes.end(), block.begin());
        pointers.push_back(reinterpret_cast<char*>(block.data()));
    }
    wire::Response response;
    response.reply.result = invoke(fn, call.shape, call.numbers, pointers);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::size_t capacity = call.buffers[i].capacity;
        const auto& block = blocks[i];
        const auto spoiled = std::find_if(block.begin() + static_cast<std::ptrdiff_t>(capacity), block.end(),
                                          [](unsigned char c) { return c != kGuardByte; });
        if (spoiled != block.end())
            return failure(kBufferOverrun, "缓冲区 " + std::to_string(i + 1) + " 只有 " + std::to_string(capacity)
                                               + " 字节，库写到了第 "
                                               + std::to_string(spoiled - block.begin() + 1) + " 字节");
        const char* text = reinterpret_cast<const char*>(block.data());
        response.reply.texts.emplace_back(text, strnlen(text, capacity));
    }
    return response;
}

#ifdef _WIN32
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
#else
// The channel moves off standard input to a high descriptor no child of the
// library inherits, above those a library takes for its own files or writes a
// log line to by habit (3, 4, ...). Standard input and descriptor 3 become
// /dev/null and standard output goes where standard error goes, so a library
// that reads, prints or writes to descriptor 3 cannot break a frame. Whatever
// else the module let through is closed.
int takeChannel()
{
    rlimit files{};
    int low = 100;
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
        && files.rlim_cur <= static_cast<rlim_t>(low))
        low = static_cast<int>(files.rlim_cur) - 1;
    const int channel = ::fcntl(0, F_DUPFD_CLOEXEC, low);
    if (channel < 4)
        return -1;
#ifdef SYS_close_range
    ::syscall(SYS_close_range, 3u, static_cast<unsigned>(channel - 1), 0u);
    ::syscall(SYS_close_range, static_cast<unsigned>(channel + 1), ~0u, 0u);
#endif
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull < 0)
        return -1;
    for (const int fd : {1, 2})
        if (::fcntl(fd, F_GETFD) < 0)
            ::dup2(devNull, fd);
    ::dup2(devNull, 0);
    ::dup2(2, 1);
    if (devNull != 3) {
        ::dup2(devNull, 3);
        ::close(devNull);
    }
    return channel;
}
#endif

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: keydesk-encoder-host LIBRARY  (started by keydesk's programs)\n");
        return 2;
    }
#ifdef _WIN32
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // A library that loads another by name while it runs gets the host's
    // folder, its own folder (added when it is loaded) and the system folder
    // - never the working directory, the desk folder, which the classic
    // search includes.
    ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    ::SetUnhandledExceptionFilter(endOnFault);
    const HANDLE channel = takeChannel();
    if (!channel)
        return 2;
#else
#ifdef __linux__
    // Ends with the module even if the module is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    const int channel = takeChannel();
    if (channel < 0)
        return 2;
#endif

    std::unique_ptr<Library> library;
    const auto nextRequest = [channel]() -> std::optional<std::string> {
#ifdef _WIN32
        wire::FrameRead read = wire::readFrame(channel, wire::Direction::Request);
        if (read.end != wire::FrameRead::End::Frame)
            return std::nullopt;
        return std::move(read.payload);
#else
        return wire::readFrame(channel, wire::Direction::Request);
#endif
    };
    while (const auto frame = nextRequest()) {
        const auto request = wire::decodeRequest(*frame);
        if (!request)
            return 3;
        wire::Response response;
        if (request->kind == wire::Kind::Load) {
            library = std::make_unique<Library>(argv[1]);
            const auto file = wire::pathFromText(request->libraryPath);
#ifdef _WIN32
            if (file.is_absolute())
                ::AddDllDirectory(file.parent_path().c_str());
#endif
            if (!library->loadFile(file))
                response = failure(kLibraryMissing, library->loadError());
        } else if (!library || !library->isLoaded()) {
            response = failure(kLibraryMissing, "not loaded");
        } else {
            response = runCall(*library, request->call);
        }
        if (!wire::writeFrame(channel, wire::Direction::Response, wire::encode(response)))
            return 0;
    }
    return 0;
}
