// keydesk-wine-setup as built, copied into a suite folder of its own with the
// site file beside it: on a real Wine prefix in a temp folder (made once per
// architecture, COM1 on a pseudo-terminal), and the runs that must make
// nothing, against a stand-in Wine that leaves a mark if it is ever started.

#include "core/encoder/windows_desk.h"
#include "core/platform/process.h"
#include "tests/support/desk_user.h"
#include "wine_setup/wine_setup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kd::enc::WindowsArch;

namespace {

constexpr uid_t kNobody = 65534;

struct Outcome {
    int status = -1;   // exit status; -1: did not exit
    std::string said;  // standard output and error
};

// Runs `program` with exactly `environment`, its output in a file rather
// than a pipe: a wineserver it leaves behind would hold a pipe open.
Outcome runProgram(const fs::path& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment)
{
    Outcome outcome;
    FILE* out = std::tmpfile();
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out && null >= 0) {
        auto started = kd::platform::Process::start({program, arguments, environment, null, ::fileno(out), ::fileno(out)});
        if (started) {
            started->waitUntil(std::chrono::steady_clock::time_point::max());
            outcome.status = started->exitCode().value_or(-1);
        } else {
            outcome.said = "cannot start " + program.string() + ": " + started.error().message + "\n";
        }
        std::rewind(out);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
            outcome.said.append(buffer, n);
    }
    if (null >= 0)
        ::close(null);
    if (out)
        std::fclose(out);
    return outcome;
}

void writeFile(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

// A folder under /tmp that others may pass (the desk user's runs reach into
// it): the setup program beside its site file, a stand-in for each Windows
// host, a home, and room for prefixes.
class Suite {
public:
    Suite()
    {
        char pattern[] = "/tmp/kd-wine-setup-XXXXXX";
        root_ = fs::canonical(::mkdtemp(pattern));
        fs::permissions(root_, fs::perms(0755));
        fs::create_directories(root_ / "suite");
        fs::copy_file(KD_WINE_SETUP, program());
        for (const char* arch : {"x86", "x64"}) {
            fs::create_directories(hosts() / arch);
            writeFile(hosts() / arch / "keydesk-encoder-host.exe", "stand-in");
        }
        fs::create_directories(root_ / "dll");
        fs::create_directories(root_ / "home");
    }
    ~Suite()
    {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    Suite(const Suite&) = delete;
    Suite& operator=(const Suite&) = delete;

    const fs::path& root() const { return root_; }
    fs::path program() const { return root_ / "suite/keydesk-wine-setup"; }
    fs::path hosts() const { return root_ / "hosts"; }
    fs::path prefix() const { return root_ / "prefix"; }

    void site(const std::string& lines) const { writeFile(root_ / "suite/keydesk.conf", lines); }
    std::string windowsSite(const char* arch) const
    {
        return "encoder_platform = windows\nwindows_library_dir = " + (root_ / "dll").string()
               + "\nwindows_library_arch = " + arch + "\n";
    }

    // Only what the setup reads, so nothing of the caller's desk or display
    // leaks in. An entry NAME without "=" removes NAME.
    std::vector<std::string> environment(const std::vector<std::string>& changes = {}) const
    {
        std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + (root_ / "home").string(),
                                     "KEYDESK_WINE_PREFIX=" + prefix().string(),
                                     "KEYDESK_WINDOWS_HOST_DIR=" + hosts().string()};
        for (const std::string& change : changes) {
            const std::string name = change.substr(0, change.find('='));
            std::erase_if(env, [&](const std::string& e) { return e.starts_with(name + "="); });
            if (change.find('=') != std::string::npos)
                env.push_back(change);
        }
        return env;
    }

    Outcome setUp(const std::vector<std::string>& arguments, const std::vector<std::string>& changes = {}) const
    {
        return runProgram(program(), arguments, environment(changes));
    }

private:
    fs::path root_;
};

// ---------------------------------------------------------------------------
// A real prefix, once per architecture.

struct X64 {
    static constexpr WindowsArch arch = WindowsArch::X64;
    static constexpr const char* name = "x64";
    static constexpr const char* loader = "/usr/lib/wine/wine64";
    static constexpr const char* package = "package wine64";
};
struct X86 {
    static constexpr WindowsArch arch = WindowsArch::X86;
    static constexpr const char* name = "x86";
    static constexpr const char* loader = "/usr/lib/wine/wine";
    static constexpr const char* package = "Wine's 32-bit half, package wine32 of the i386 architecture";
};

struct ArchName {
    template <class T>
    static std::string GetName(int) { return T::name; }
};

// The prefix the setup made, with COM1 on a pseudo-terminal whose other end
// the tests read.
struct Made {
    std::string skip;  // why there is no prefix to test; empty: there is
    Suite suite;
    int master = -1;
    int slave = -1;
    std::string terminal;
    Outcome first;  // the run that made it

    template <class A>
    void make()
    {
        if (!fs::exists(A::loader)) {
            skip = std::string(A::loader) + " is missing (" + A::package + ")";
            return;
        }
        // Whether this machine runs Wine of this architecture at all (some
        // kernels run no 32-bit program): tried, not guessed.
        const Outcome probe = runProgram(A::loader, {"--version"}, suite.environment());
        if (probe.status != 0) {
            skip = std::string(A::loader) + " does not run here: " + probe.said;
            return;
        }
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            skip = std::string("no pseudo-terminal: ") + std::strerror(errno);
            return;
        }
        termios raw{};
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        terminal = ::ttyname(slave);
        suite.site(suite.windowsSite(A::name) + "windows_com1 = " + terminal + "\n");
        first = suite.setUp({});
    }

    ~Made()
    {
        // Only this prefix's server: the one these tests started.
        if (fs::exists(suite.prefix()))
            runProgram("/usr/lib/wine/wineserver", {"-k"}, {"WINEPREFIX=" + suite.prefix().string()});
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }

    // What arrived on the terminal's other end, until `wanted` is among it.
    std::string received(const std::string& wanted) const
    {
        std::string got;
        while (got.find(wanted) == std::string::npos) {
            pollfd ready{master, POLLIN, 0};
            if (::poll(&ready, 1, 10000) <= 0)
                break;
            char buffer[256];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
};

template <class A>
class MadePrefix : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        made_ = new Made;
        made_->template make<A>();
    }
    static void TearDownTestSuite()
    {
        delete made_;
        made_ = nullptr;
    }
    void SetUp() override
    {
        if (!made_->skip.empty())
            GTEST_SKIP() << made_->skip;
        ASSERT_EQ(made_->first.status, 0) << made_->first.said;
    }

    static Made& made() { return *made_; }

    // The desk as the programs see it, from the same settings the setup had.
    static kd::enc::WindowsDesk desk()
    {
        ::setenv("KEYDESK_WINE_PREFIX", made_->suite.prefix().c_str(), 1);
        ::setenv("KEYDESK_WINDOWS_HOST_DIR", made_->suite.hosts().c_str(), 1);
        ::unsetenv("KEYDESK_WINE_DIR");
        const auto desk = kd::enc::windowsDeskFrom(
            {{"encoder_platform", "windows"},
             {"windows_library_dir", (made_->suite.root() / "dll").string()},
             {"windows_library_arch", A::name}});
        return desk && *desk ? **desk : kd::enc::WindowsDesk{};
    }

    static std::vector<std::string> wine()
    {
        return kd::enc::wineEnvironment(desk(), {"PATH=/usr/bin:/bin", "HOME=" + (made_->suite.root() / "home").string()});
    }

private:
    static inline Made* made_ = nullptr;
};

using Arches = ::testing::Types<X64, X86>;
TYPED_TEST_SUITE(MadePrefix, Arches, ArchName);

TYPED_TEST(MadePrefix, PassesTheDeskCheck)
{
    const kd::Status ready = kd::enc::checkWine(this->desk());
    EXPECT_TRUE(ready.ok()) << (ready.ok() ? "" : ready.error().message);
    EXPECT_NE(this->made().first.said.find("ready:"), std::string::npos) << this->made().first.said;
}

TYPED_TEST(MadePrefix, LinksCom1ToThePseudoTerminal)
{
    EXPECT_EQ(fs::read_symlink(this->made().suite.prefix() / "dosdevices/com1"), this->made().terminal);
}

TYPED_TEST(MadePrefix, WhatAWindowsProgramWritesToCom1ArrivesOnTheDevice)
{
    const Outcome echo = runProgram(TypeParam::loader, {"cmd.exe", "/c", "echo keydesk-ok>COM1"}, this->wine());
    EXPECT_EQ(echo.status, 0) << echo.said;
    EXPECT_NE(this->made().received("keydesk-ok").find("keydesk-ok"), std::string::npos);
}

// A second run finds the prefix and leaves it, but puts back a port link
// someone changed.
TYPED_TEST(MadePrefix, ASecondRunKeepsThePrefixAndPutsBackThePort)
{
    const fs::path devices = this->made().suite.prefix() / "dosdevices";
    fs::remove(devices / "com1");
    fs::create_symlink("/dev/null", devices / "com1");

    const Outcome again = this->made().suite.setUp({});
    ASSERT_EQ(again.status, 0) << again.said;
    EXPECT_NE(again.said.find("left as it is"), std::string::npos) << again.said;
    EXPECT_EQ(fs::read_symlink(devices / "com1"), this->made().terminal);
}

// ---------------------------------------------------------------------------
// Runs that must make nothing.

class MakesNothing : public ::testing::Test {
protected:
    // A Wine whose every program only leaves a mark: none of these runs may
    // get as far as starting it.
    void SetUp() override
    {
        fs::create_directories(wine_);
        for (const char* program : {"wine", "wine64", "wineserver"}) {
            writeFile(wine_ / program, "#!/bin/sh\necho \"$0 $*\" >> " + mark_.string() + "\nexit 3\n");
            fs::permissions(wine_ / program, fs::perms(0755));
        }
    }

    Suite suite_;
    fs::path wine_ = suite_.root() / "wine";
    fs::path mark_ = suite_.root() / "wine-ran";
};

TEST_F(MakesNothing, RefusesWhatItCannotSetUpAndSaysWhy)
{
    const std::string good = suite_.windowsSite("x64");
    const fs::path prefix = suite_.prefix();
    struct Case {
        const char* what;
        std::string site;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        int status;
        std::string says;
        bool asRootOnly = false;
    };
    const std::vector<Case> cases{
        {"a desk on Linux libraries", "encoder_platform = linux\n", {}, {}, 0, "nothing to set up"},
        {"sudo, whose prefix would be root's", good, {}, {"SUDO_USER=clerk1"}, 1, "sudo", true},
        {"a platform that means nothing", "encoder_platform = mac\n", {}, {}, 1, "encoder_platform"},
        {"an architecture that means nothing", good + "windows_library_arch = arm\n", {}, {}, 1,
         "windows_library_arch"},
        {"a port numbered 0", good + "windows_com0 = /dev/ttyS0\n", {}, {}, 1, "windows_com0"},
        {"a port that is not a path", good + "windows_com1 = ttyUSB0\n", {}, {}, 1, "windows_com1"},
        {"--arch that means nothing", good, {"--arch", "arm"}, {}, 2, "--arch"},
        {"an argument it does not take", good, {"--force"}, {}, 2, "--force"},
        {"no Wine", good, {}, {"KEYDESK_WINE_DIR=" + (suite_.root() / "none").string()}, 1,
         (suite_.root() / "none/wine64").string()},
        {"no Windows host", good, {}, {"KEYDESK_WINDOWS_HOST_DIR=" + (suite_.root() / "none").string()}, 1,
         "keydesk-encoder-host.exe"},
        {"no home for the prefix", good, {}, {"KEYDESK_WINE_PREFIX", "HOME"}, 1, "KEYDESK_WINE_PREFIX"},
    };
    for (const Case& c : cases) {
        if (c.asRootOnly && ::geteuid() != 0)
            continue;  // only root is refused under sudo
        SCOPED_TRACE(c.what);
        suite_.site(c.site);
        std::vector<std::string> environment{"KEYDESK_WINE_DIR=" + wine_.string()};
        environment.insert(environment.end(), c.environment.begin(), c.environment.end());
        const Outcome run = suite_.setUp(c.arguments, environment);
        EXPECT_EQ(run.status, c.status) << run.said;
        EXPECT_NE(run.said.find(c.says), std::string::npos) << run.said;
        EXPECT_FALSE(fs::exists(prefix));
        EXPECT_FALSE(fs::exists(mark_));
    }
}

// Something already where the prefix goes is never taken over.
TEST_F(MakesNothing, LeavesAnythingButAWinePrefixWhereThePrefixGoes)
{
    suite_.site(suite_.windowsSite("x64"));
    const fs::path prefix = suite_.prefix();
    struct Case {
        const char* what;
        void (*place)(const fs::path&);
        bool asRootOnly = false;
    };
    const Case cases[]{
        {"a file", [](const fs::path& p) { writeFile(p, "notes"); }},
        {"a folder of other files",
         [](const fs::path& p) {
             fs::create_directory(p);
             writeFile(p / "notes.txt", "notes");
         }},
        {"another user's prefix",
         [](const fs::path& p) {
             fs::create_directory(p);
             writeFile(p / "system.reg", "WINE REGISTRY Version 2\n#arch=win64\n");
             if (::chown(p.c_str(), kNobody, kNobody) != 0)
                 ADD_FAILURE() << "chown: " << std::strerror(errno);
         },
         true},
    };
    for (const Case& c : cases) {
        if (c.asRootOnly && ::geteuid() != 0)
            continue;  // only root can give a folder to another user
        SCOPED_TRACE(c.what);
        fs::remove_all(prefix);
        c.place(prefix);
        const auto before = fs::last_write_time(prefix);

        const Outcome run = suite_.setUp({}, {"KEYDESK_WINE_DIR=" + wine_.string()});
        EXPECT_EQ(run.status, 1) << run.said;
        EXPECT_NE(run.said.find(prefix.string()), std::string::npos) << run.said;
        EXPECT_EQ(fs::last_write_time(prefix), before);
        EXPECT_FALSE(fs::exists(prefix / "dosdevices"));
        EXPECT_FALSE(fs::exists(mark_));
    }
}

// ---------------------------------------------------------------------------
// The port the clerk cannot open: said, with what the administrator does.

TEST(DeviceAccess, WarnsWhenTheClerkCannotReadAndWriteThePort)
{
    Suite suite;
    const fs::path closed = suite.root() / "ttyClosed";
    const fs::path open = suite.root() / "ttyOpen";
    writeFile(closed, "");
    writeFile(open, "");
    fs::permissions(closed, fs::perms::none);
    fs::permissions(open, fs::perms(0666));
    struct Case {
        fs::path device;
        std::vector<std::string> says;  // empty: no warning
    };
    const Case cases[]{
        {open, {}},
        {closed, {"dialout", "usermod -aG", "admin.md"}},
        {suite.root() / "ttyUSB9", {"not there"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device.string());
        // As root every file opens: the check is the desk user's.
        const std::string warning =
            kd::test::asDeskUser([&] { return "said:" + kd::wine_setup::deviceAccessWarning(c.device); });
        ASSERT_TRUE(warning.starts_with("said:")) << warning;
        if (c.says.empty()) {
            EXPECT_EQ(warning, "said:");
        }
        for (const std::string& part : c.says)
            EXPECT_NE(warning.find(part), std::string::npos) << warning;
    }
}

} // namespace
