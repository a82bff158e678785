// The console test program: GoogleTest's own main, plus three helper roles:
// for HostProcess.EndsWithTheProgramThatStartedIt, with --hold-host it starts
// an encoder host (KEYDESK_ENCODER_HOST, ENCODER_LIB_DIR) and makes a call
// that never returns, until it is killed; for WindowsJournalWriters, with
// --journal-writer <go event> <writer> <limit> <keep> it is one of the
// writers appending to one journal at once; for WindowsProcess, with
// --exit-with <code> it ends at once with that exit code.

#include "core/encoder/host_caller.h"
#include "tests/windows/win_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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
    if (argc == 3 && std::strcmp(argv[1], "--exit-with") == 0)
        ::ExitProcess(static_cast<UINT>(std::strtoul(argv[2], nullptr, 0)));
    if (argc == 6 && std::strcmp(argv[1], "--journal-writer") == 0)
        return kd::wintest::journalWriter(argv[2], std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 10),
                                          std::atoi(argv[5]));
    // No error boxes: a console test must never wait for a click.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
