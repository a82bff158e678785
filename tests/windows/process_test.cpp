// Starting a child process on Windows (core/platform/process.h): how it ended
// as a message gives it, a wait whose deadline has passed, and a program
// that cannot start. The child is this test program in its --exit-with role.

#include "core/platform/process.h"
#include "tests/windows/win_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

using kd::platform::Process;
using kd::platform::ProcessStart;
using namespace kd::wintest;

namespace {

using Clock = std::chrono::steady_clock;

struct Case {
    const char* name;
    const char* code;  // what the child exits with
    const char* ended;
};
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

const Case kCases[] = {
    {"exit_code", "3", "退出码 3"},
    {"access_violation", "0xC0000005", "异常 0xC0000005 EXCEPTION_ACCESS_VIOLATION"},
    {"stack_buffer_overrun", "0xC0000409", "异常 0xC0000409 STATUS_STACK_BUFFER_OVERRUN"},
    {"unknown_exception", "0xC0000001", "退出码 3221225473"},
};

fs::path self() { return programFolder() / L"windows_tests.exe"; }

class WindowsProcess : public ::testing::TestWithParam<Case> {};

TEST_P(WindowsProcess, EndsAsTheMessageSays)
{
    auto started = Process::start(ProcessStart{self(), {"--exit-with", GetParam().code}, std::nullopt, -1});
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_TRUE(started->waitUntil(Clock::time_point::max()));
    EXPECT_TRUE(started->ended());
    EXPECT_EQ(started->endText(), std::optional<std::string>(GetParam().ended));
}

INSTANTIATE_TEST_SUITE_P(Rows, WindowsProcess, ::testing::ValuesIn(kCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(WindowsProcessStart, StillRunningAtAPassedDeadlineIsEndedByKill)
{
    // A host waiting on a channel that never speaks: it runs until ended.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    ASSERT_TRUE(::CreatePipe(&read, &write, &inheritable, 0));
    auto started = Process::start(
        ProcessStart{hostProgram(), {"LockSDK"}, std::nullopt, reinterpret_cast<kd::platform::NativeHandle>(read)});
    ::CloseHandle(read);
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_FALSE(started->waitUntil(Clock::now()));
    started->kill();
    EXPECT_TRUE(started->ended());
    EXPECT_EQ(started->endText(), std::optional<std::string>("退出码 1"));
    ::CloseHandle(write);
}

TEST(WindowsProcessStart, ThatCannotStartSaysWhy)
{
    const auto started =
        Process::start(ProcessStart{programFolder() / L"no-such-program.exe", {}, std::nullopt, -1});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().code, kd::platform::kCannotStart);
    EXPECT_FALSE(started.error().message.empty());
}

} // namespace
