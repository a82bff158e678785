// Calls through the encoder host: a library's crash, abort, exit, buffer
// overrun or hang becomes an error naming library, function and what
// happened; the next call works on a fresh host once the library behaves.

#include "core/encoder/direct_caller.h"
#include "core/encoder/host_caller.h"
#include "core/encoder/jobs.h"
#include "tests/encoder/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace kd::enc;

// Points the loader at a folder and the misbehaving libraries at a mode file
// for one test; both restored after.
class Environment {
public:
    Environment(const std::string& libDir, const std::string& modeFile)
    {
        ::setenv("ENCODER_LIB_DIR", libDir.c_str(), 1);
        ::setenv("MISBEHAVE_FILE", modeFile.c_str(), 1);
    }
    ~Environment()
    {
        ::unsetenv("ENCODER_LIB_DIR");
        ::unsetenv("MISBEHAVE_FILE");
    }
};

class Host : public ::testing::Test {
protected:
    fs::path modeFile = fs::temp_directory_path() / ("kd-host-mode-" + std::to_string(::getpid()));
    Environment env{KD_MISBEHAVING_DIR, modeFile.native()};

    void TearDown() override { fs::remove(modeFile); }
    void setMode(const std::string& mode) const { std::ofstream(modeFile) << mode; }
    static HostOptions options(std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        return HostOptions{KD_HOST, limit};
    }
    // The library behaves again: the next call works, on a fresh host.
    void expectTheNextCallWorks(GuestCardEncoder& encoder) const
    {
        setMode("normal");
        const auto read = encoder.read();
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_TRUE(read->succeeded);
        EXPECT_EQ(read->card.room, "0012030001");
    }
};

struct Fault {
    const char* mode;
    int code;
    const char* said;  // part of the message
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.mode; }

class HostFaults : public Host, public ::testing::WithParamInterface<Fault> {};

TEST_P(HostFaults, BecomeAnErrorAndTheNextCallWorks)
{
    const Fault& f = GetParam();
    HostCaller caller("LockSDK", options(std::chrono::milliseconds(500)));
    const auto encoder = makeLockSdk(caller);
    setMode(f.mode);

    const auto written = encoder->write({"0012030001", "2026-12-15 00:00:00", "2026-12-17 12:00:00"});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, f.code);
    const std::string& m = written.error().message;
    EXPECT_NE(m.find("libLockSDK.so"), std::string::npos) << m;
    EXPECT_NE(m.find("TP_MakeGuestCardEx"), std::string::npos) << m;
    EXPECT_NE(m.find(f.said), std::string::npos) << m;

    expectTheNextCallWorks(*encoder);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, HostFaults,
    ::testing::Values(Fault{"crash", kLibraryCrashed, "异常退出（信号 11 SIGSEGV）"},
                      Fault{"abort", kLibraryCrashed, "异常退出（信号 6 SIGABRT）"},
                      Fault{"exit", kLibraryCrashed, "异常退出（退出码 0）"},
                      Fault{"overrun", kBufferOverrun, "写出了缓冲区范围"},
                      Fault{"sleep", kCallTimedOut, "秒没有返回"}),
    [](const auto& p) { return std::string(p.param.mode); });

// Whatever reaches the module on the host's channel besides its answers - a
// library's log line, an echo of the request, a frame announced huge or never
// finished, a child of the library holding the channel after the host
// crashed - ends the call at once, well inside its 60 s limit, with an error
// (the call returns the limit's error only if it waited for it); the next
// call works on a fresh host. The frames come from a fake host where no
// library could make them.
struct ChannelFault {
    const char* name;
    const char* libraryMode;
    const char* hostAnswer;  // FAKE_HOST_ANSWER for a fake host; null: the real host
    int code;                // 0: the call works
    const char* said;        // part of the message
};

void PrintTo(const ChannelFault& f, std::ostream* os) { *os << f.name; }

class ChannelFaults : public Host, public ::testing::WithParamInterface<ChannelFault> {
protected:
    fs::path childFile = modeFile.native() + ".child";

    void TearDown() override
    {
        Host::TearDown();
        fs::remove(childFile);
    }
    // The child the library left, if any, ended; whether it still lived.
    std::optional<bool> endChild() const
    {
        std::ifstream in(childFile);
        pid_t child = 0;
        if (!(in >> child) || child <= 0)
            return std::nullopt;
        const bool alive = ::kill(child, 0) == 0;
        ::kill(child, SIGKILL);
        return alive;
    }
};

TEST_P(ChannelFaults, EndTheCallAtOnceAndTheNextCallWorks)
{
    const ChannelFault& f = GetParam();
    std::optional<EnvVar> answer;
    if (f.hostAnswer)
        answer.emplace("FAKE_HOST_ANSWER", f.hostAnswer);
    HostCaller caller("LockSDK", HostOptions{f.hostAnswer ? KD_FAKE_HOST : KD_HOST, std::chrono::seconds(60)});
    const auto encoder = makeLockSdk(caller);
    setMode(f.libraryMode);

    const auto written = encoder->write({"0012030001", "2026-12-15 00:00:00", "2026-12-17 12:00:00"});
    const std::optional<bool> childLived = endChild();
    if (f.code == 0) {
        ASSERT_TRUE(written) << written.error().message;
    } else {
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().code, f.code);
        const std::string& m = written.error().message;
        EXPECT_NE(m.find("编码器库 libLockSDK.so 在 TP_MakeGuestCardEx 中"), std::string::npos) << m;
        EXPECT_NE(m.find(f.said), std::string::npos) << m;
        EXPECT_NE(m.find("卡片可能已经写入，也可能没有。"), std::string::npos) << m;
    }
    if (childLived) {
        EXPECT_TRUE(*childLived) << "the error waited for the library's child to end";
    }

    answer.reset();
    expectTheNextCallWorks(*encoder);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ChannelFaults,
    ::testing::Values(
        ChannelFault{"log_line_to_descriptor_3", "log-fd3", nullptr, 0, ""},
        ChannelFault{"log_line_to_every_descriptor", "log-every-fd", nullptr, kLibraryCrashed,
                     "破坏了与宿主的通道（收到的不是宿主的帧（开头为 6D））"},
        ChannelFault{"echo_of_the_request", "normal", "echo", kLibraryCrashed, "开头为 4B 44 51"},
        ChannelFault{"two_gigabyte_length", "normal", "huge", kLibraryCrashed,
                     "帧的长度 2147483648 字节超过上限 1048576 字节"},
        ChannelFault{"frame_announced_never_sent", "normal", "short", kLibraryCrashed,
                     "帧只到了 18 字节就停了（应有 108 字节）"},
        ChannelFault{"crash_leaving_a_child_on_the_channel", "fork-crash", nullptr, kLibraryCrashed,
                     "异常退出（信号 11 SIGSEGV）"}),
    [](const auto& p) { return std::string(p.param.name); });

// Through the host the simulated library answers exactly as when loaded
// into the module itself, and a missing library or function reads the same.
TEST(HostCalls, AnswerAsTheLibraryInProcessDoes)
{
    ::setenv("ENCODER_LIB_DIR", KD_SIMLIB_DIR, 1);
    HostCaller viaHost("LockSDK", HostOptions{KD_HOST, std::chrono::seconds(60)});
    DirectCaller inProcess("LockSDK");
    for (Caller* caller : {static_cast<Caller*>(&viaHost), static_cast<Caller*>(&inProcess)}) {
        const auto configured = caller->call({"TP_Configuration", Shape::S_S, {3}, {}});
        ASSERT_TRUE(configured) << configured.error().message;
        EXPECT_EQ(configured->result, 1);
        const auto missing = caller->call({"TP_NoSuchFunction", Shape::S_V, {}, {}});
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().code, kFunctionMissing);
        EXPECT_EQ(missing.error().message, "编码器库 libLockSDK.so 中找不到函数 TP_NoSuchFunction");
    }
    ::setenv("ENCODER_LIB_DIR", (fs::temp_directory_path() / "kd-no-such-folder").c_str(), 1);
    HostCaller nowhere("LockSDK", HostOptions{KD_HOST, std::chrono::seconds(60)});
    DirectCaller nowhereInProcess("LockSDK");
    const auto a = nowhere.call({"TP_Configuration", Shape::S_S, {3}, {}});
    const auto b = nowhereInProcess.call({"TP_Configuration", Shape::S_S, {3}, {}});
    ASSERT_FALSE(a);
    ASSERT_FALSE(b);
    EXPECT_EQ(a.error().code, kLibraryMissing);
    EXPECT_EQ(a.error().message, b.error().message);
    ::unsetenv("ENCODER_LIB_DIR");
}

// Judged at every load, in every new host: a folder made writable after a
// first load refuses the host that follows a crash, before the library runs
// again - not trusted because the first host found it safe.
TEST(HostCalls, JudgeTheLibraryAgainForEveryNewHost)
{
    TempDir temp;
    const fs::path lib = temp.path() / "lib";
    fs::create_directory(lib);
    fs::copy_file(fs::path(KD_MISBEHAVING_DIR) / "libLockSDK.so", lib / "libLockSDK.so");
    fs::permissions(lib, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                             | fs::perms::others_read | fs::perms::others_exec);
    const fs::path modeFile = temp.path() / "mode";
    EnvVar libDir("ENCODER_LIB_DIR", lib.c_str());
    EnvVar mode("MISBEHAVE_FILE", modeFile.c_str());
    HostCaller caller("LockSDK", HostOptions{KD_HOST, std::chrono::seconds(60)});
    const auto encoder = makeLockSdk(caller);

    std::ofstream(modeFile) << "normal";
    const auto first = encoder->read();
    ASSERT_TRUE(first) << first.error().message;
    std::ofstream(modeFile) << "crash";
    const auto crashed = encoder->read();
    ASSERT_FALSE(crashed);
    EXPECT_EQ(crashed.error().code, kLibraryCrashed);

    fs::permissions(lib, fs::perms::all);
    std::ofstream(modeFile) << "normal";
    const auto refused = encoder->read();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, kLibraryMissing);
    EXPECT_NE(refused.error().message.find(lib.string() + " 可被组或其他用户写入"), std::string::npos)
        << refused.error().message;
}

// A vendor library's own dependencies come from where the system loader
// looks, but the host's library path keeps no entry that means the working
// directory - the desk folder - so a libdep.so lying there never runs. Its
// constructor leaves a marker: none may appear. An absolute entry still
// works, which shows the marker would appear if the library were loaded.
TEST(HostCalls, NeverLoadADependencyFromTheWorkingDirectory)
{
    struct Case {
        const char* ldLibraryPath;  // {dep}: a folder holding libdep.so too
        bool loads;
    };
    const Case cases[] = {
        {".:/nonexistent", false},
        {":/nonexistent", false},
        {"/nonexistent:", false},
        {"./;sub/..:$ORIGIN", false},
        {"/nonexistent:{dep}", true},
        {".:{dep}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ldLibraryPath);
        TempDir temp;
        const fs::path desk = temp.path() / "desk";
        const fs::path depFolder = temp.path() / "dep";
        const fs::path marker = temp.path() / "dep-ran";
        for (const fs::path& folder : {desk, desk / "sub", depFolder}) {
            fs::create_directory(folder);
            fs::copy_file(KD_DEP, folder / "libdep.so");
        }
        std::string path = c.ldLibraryPath;
        if (const auto at = path.find("{dep}"); at != std::string::npos)
            path.replace(at, 5, depFolder.string());
        EnvVar libDir("ENCODER_LIB_DIR", KD_NEEDS_DEP_DIR);
        EnvVar ld("LD_LIBRARY_PATH", path.c_str());
        EnvVar said("DEP_MARKER", marker.c_str());
        const fs::path before = fs::current_path();
        fs::current_path(desk);

        HostCaller caller("LockSDK", HostOptions{KD_HOST, std::chrono::seconds(60)});
        const auto answer = caller.call({"TP_Configuration", Shape::S_S, {3}, {}});
        fs::current_path(before);

        if (c.loads) {
            ASSERT_TRUE(answer) << answer.error().message;
            EXPECT_EQ(answer->result, 1);
            EXPECT_TRUE(fs::exists(marker));
            continue;
        }
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().code, kLibraryMissing);
        EXPECT_NE(answer.error().message.find("libdep.so"), std::string::npos) << answer.error().message;
        EXPECT_FALSE(fs::exists(marker)) << "libdep.so from the working directory ran";
    }
}

} // namespace
