// The console test program: GoogleTest's own main, plus one helper role for
// HostProcess.EndsWithTheProgramThatStartedIt - with --hold-host it starts an
// encoder host (KEYDESK_ENCODER_HOST, ENCODER_LIB_DIR) and makes a call that
// never returns, until it is killed.

#include "core/encoder/host_caller.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <windows.h>

namespace {

int holdHost()
{
    kd::enc::HostCaller caller("LockSDK", kd::enc::HostOptions{{}, std::chrono::hours(1)});
    const auto r = caller.call({"TP_CancelCard", kd::enc::Shape::S_B, {}, {{"", 1}}});
    std::fprintf(stderr, "the held call returned: %s\n", r ? "a result" : r.error().message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--hold-host") == 0)
        return holdHost();
    // No error boxes: a console test must never wait for a click.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
