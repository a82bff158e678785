// keydesk-encoder-host: runs one encoder library's calls for a card module or
// the test tool, so that whatever the library does - crash, abort, exit,
// write past a buffer, hang - happens here and not in the window's process.
//
// Started by the module with its channel as standard input (with --stdio:
// requests on standard input, answers on standard output); one request at a
// time (see core/encoder/wire.h). Ends when the channel closes. On Linux it
// also ends when the module does (the parent-death signal); on Windows the
// module keeps it in a job object that ends it when the module's last handle
// to the job goes. What differs between the systems is in host_posix.cpp and
// host_win.cpp.

#include "core/encoder/call_frame.h"
#include "core/encoder/channel.h"
#include "core/encoder/wire.h"
#include "host/host_os.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace {

using namespace kd::enc;

wire::Response failure(int code, std::string message)
{
    wire::Response r;
    r.error = code;
    r.message = std::move(message);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    // --stdio: answers go to standard output (a host under Wine).
    const bool stdio = argc == 3 && std::string_view(argv[1]) == "--stdio";
    if (argc != 2 && !stdio) {
        std::fprintf(stderr, "usage: keydesk-encoder-host [--stdio] LIBRARY  (started by keydesk's programs)\n");
        return 2;
    }
    const char* const library = argv[argc - 1];
    const channel::Ends channel = host::prepare(stdio ? host::ChannelOn::InputAndOutput : host::ChannelOn::Input);
    if (channel.in == channel::kNone)
        return 2;

    std::unique_ptr<CallFrame> frame;
    while (const auto request = channel::readRequest(channel.in)) {
        const auto decoded = wire::decodeRequest(*request);
        if (!decoded)
            return 3;
        wire::Response response;
        if (decoded->kind == wire::Kind::Load) {
            frame = std::make_unique<CallFrame>(library);
            const auto file = pathFromText(decoded->libraryPath);
            host::allowDependenciesFrom(file);
            if (const kd::Status loaded = frame->loadFile(file); !loaded)
                response = failure(loaded.error().code, loaded.error().message);
        } else if (!frame || !frame->isLoaded()) {
            response = failure(kLibraryMissing, "not loaded");
        } else if (decoded->kind == wire::Kind::Lookup) {
            // Looked up, never called: the desk check asks this.
            if (!frame->library().symbol(decoded->call.function.c_str()))
                response = failure(kFunctionMissing,
                                   functionMissingMessage(frame->libraryFile(), decoded->call.function));
        } else {
            kd::Result<Reply> reply = frame->call(decoded->call);
            if (reply)
                response.reply = std::move(reply).value();
            else
                response = failure(reply.error().code, reply.error().message);
        }
        if (!channel::writeAnswer(channel.out, wire::encode(response)))
            return 0;
    }
    return 0;
}
