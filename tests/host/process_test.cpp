// Starting a child process (core/platform/process.h): how it ended as a
// message gives it, its standard input and environment, a program that cannot
// start, and a wait whose deadline has passed.

#include "core/platform/process.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using kd::platform::Process;
using kd::platform::ProcessStart;

namespace {

using Clock = std::chrono::steady_clock;

// One row: a shell script, what it is given, and the text its end must produce. An empty
// environment option means the child inherits the test's own; a list replaces it entirely.
struct Case {
    const char* name;
    const char* script;  // run by /bin/sh -c
    const char* input;   // written to its standard input, or nullptr: none
    std::optional<std::vector<std::string>> environment;
    const char* ended;   // endText()
};
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// The own_environment row exits 9 only if KD_ONLY arrived and KD_INHERITED, set in the test
// process, did not. A failed check gives exit code 1, so it can't pass for the expected 9 or 8.
const Case kCases[] = {
    {"exit_code", "exit 3", nullptr, std::nullopt, "退出码 3"},
    {"signal", "kill -SEGV $$", nullptr, std::nullopt, "信号 11 SIGSEGV"},
    {"abort", "kill -ABRT $$", nullptr, std::nullopt, "信号 6 SIGABRT"},
    {"reads_its_input", "read n; exit $n", "5\n", std::nullopt, "退出码 5"},
    {"own_environment", "test \"$KD_ONLY\" = yes && test -z \"$KD_INHERITED\" && exit 9", nullptr,
     std::vector<std::string>{"KD_ONLY=yes"}, "退出码 9"},
    {"inherited_environment", "test \"$KD_INHERITED\" = 1 && exit 8", nullptr, std::nullopt, "退出码 8"},
};

class Ends : public ::testing::TestWithParam<Case> {};

TEST_P(Ends, AsTheMessageSays)
{
    const Case& c = GetParam();
    ::setenv("KD_INHERITED", "1", 1);
    // Close-on-exec keeps the child from holding its own copy of the write end, which would stop
    // it ever seeing end of input.
    int pipe[2] = {-1, -1};
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    auto started = Process::start(ProcessStart{"/bin/sh", {"-c", c.script}, c.environment, c.input ? pipe[0] : -1});
    ::close(pipe[0]);
    ASSERT_TRUE(started) << started.error().message;
    // Written only after the start, with the read end already closed here. The two bytes of "5\n"
    // fit in the pipe, so the write can't block.
    if (c.input) {
        const std::string input = c.input;
        ASSERT_EQ(::write(pipe[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    }
    ::close(pipe[1]);
    Process& child = *started;
    // The largest time point stands for no deadline: the wait ends only with the child.
    EXPECT_TRUE(child.waitUntil(Clock::time_point::max()));
    EXPECT_TRUE(child.ended());
    EXPECT_EQ(child.endText(), std::optional<std::string>(c.ended));
}

INSTANTIATE_TEST_SUITE_P(Rows, Ends, ::testing::ValuesIn(kCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(Process, StillRunningAtAPassedDeadlineIsEndedByKill)
{
    // With exec the sleep takes over the shell's process, so the kill hits the sleep itself and
    // leaves no orphan running for ten minutes.
    auto started = Process::start(ProcessStart{"/bin/sh", {"-c", "exec sleep 600"}, std::nullopt, -1});
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_FALSE(started->waitUntil(Clock::now()));
    EXPECT_FALSE(started->ended());
    EXPECT_EQ(started->endText(), std::nullopt);
    // No wait follows, so kill() itself must collect the child's end before it returns.
    started->kill();
    EXPECT_TRUE(started->ended());
    EXPECT_EQ(started->endText(), std::optional<std::string>("信号 9 SIGKILL"));
}

TEST(Process, ThatCannotStartSaysWhy)
{
    // The failed exec must come back as an error from start(), not as a child that started and
    // then ended with some exit code.
    const auto started = Process::start(ProcessStart{"/nonexistent/keydesk-no-such-program", {}, std::nullopt, -1});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().code, kd::platform::kCannotStart);
    EXPECT_EQ(started.error().message, "No such file or directory");
}

} // namespace
