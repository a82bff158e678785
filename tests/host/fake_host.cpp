// Stands in for the encoder host: it takes the library's load as done and
// answers the first call wrongly, as FAKE_HOST_ANSWER says: "echo" (the request sent back as it came), "huge"
// (a frame announced 2 GB long) or "short" (a frame announced at 100 bytes,
// 10 sent); then it holds the channel open until it is ended. Without
// FAKE_HOST_ANSWER it becomes the real host (KD_HOST), on the same channel.

#include "core/encoder/channel.h"
#include "core/encoder/wire.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <unistd.h>

using namespace kd::enc;

namespace {

void send(const std::string& bytes)
{
    // The test reads what arrives; a failed write shows there, not here.
    if (::write(0, bytes.data(), bytes.size()) < 0)
        return;
}

} // namespace

int main(int, char** argv)
{
    const char* answer = std::getenv("FAKE_HOST_ANSWER");
    if (!answer || !*answer) {
        argv[0] = const_cast<char*>(KD_HOST);
        ::execv(KD_HOST, argv);
        return 127;
    }
    std::optional<std::string> request;
    while ((request = channel::readFrame(0, wire::Direction::Request))) {
        const auto decoded = wire::decodeRequest(*request);
        if (!decoded || decoded->kind != wire::Kind::Load)
            break;
        channel::writeFrame(0, wire::Direction::Response, wire::encode(wire::Response{}));
    }
    if (!request)
        return 3;
    const std::string mode = answer;
    if (mode == "echo")
        send(wire::header(wire::Direction::Request, static_cast<std::uint32_t>(request->size())) + *request);
    else if (mode == "huge")
        send(wire::header(wire::Direction::Response, 0x80000000u));
    else if (mode == "short")
        send(wire::header(wire::Direction::Response, 100) + std::string(10, '\0'));
    for (;;)
        ::pause();
}
