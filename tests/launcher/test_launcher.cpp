// The launcher keydesk-<module>: which program it starts, where, with what
// umask and arguments, and when it refuses (exit 2, with the reason).

#include "launcher_programs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A suite folder: the launcher, a link for each name it is called by, and
// stand-ins for the programs that say where and how they were started.
class Suite {
public:
    // The launcher is one real file and the names are links to it, so what differs between two
    // starts is the name it is called by. keydesk-other stands for a name the launcher does not
    // know; were it in kLaunched, making its link a second time would throw.
    Suite()
    {
        char pattern[] = "/tmp/kd-launcher-XXXXXX";
        root_ = fs::canonical(::mkdtemp(pattern));
        // Others may pass, so the launcher may run as another user.
        fs::permissions(root_, fs::perms(0755));
        fs::create_directory(suite());
        fs::copy_file(KD_LAUNCHER, suite() / "keydesk-launch");
        fs::create_symlink("keydesk-launch", suite() / "keydesk-other");
        for (const kd::launcher::Launched& l : kd::launcher::kLaunched) {
            fs::create_symlink("keydesk-launch", suite() / l.launcher);
            std::ofstream(suite() / l.program) << "#!/bin/sh\necho \"" << l.program
                                               << " in $(pwd -P) umask $(umask) args [$*]\"\nexit 7\n";
            fs::permissions(suite() / l.program, fs::perms(0755));
        }
        fs::create_directory(desk());
        // Set outright, since the mode from create_directory depends on the umask of whoever runs
        // the tests.
        fs::permissions(desk(), fs::perms(0755));
    }
    ~Suite() { fs::remove_all(root_); }

    fs::path suite() const { return root_ / "suite"; }
    fs::path desk() const { return root_ / "desk"; }
    fs::path siteFile() const { return suite() / "keydesk.conf"; }

private:
    fs::path root_;
};

struct Launched {
    // Also stays -1 when no pipe could be made.
    int status = -1;  // exit status; -1: did not exit
    std::string said; // standard output and error
};

// Runs `launcher` from / with only the environment given, optionally as
// "nobody" (when running as root, who reads any file).
Launched launch(const fs::path& launcher, const std::vector<std::string>& environment,
           const std::vector<std::string>& arguments, bool asDeskUser = false)
{
    int out[2];
    if (::pipe(out) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        // Groups go first and the user last: once setuid has given up root, the other two calls
        // would be refused. The exit codes 97 to 99 mark a failed setup and match neither 2 nor 7.
        constexpr uid_t kNobody = 65534;
        if (asDeskUser && ::getuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(99);
        // Starting from / means that a desk folder in the output was entered by the launcher, not
        // inherited from the test.
        if (::chdir("/") != 0)
            ::_exit(98);
        std::vector<std::string> env = environment;
        env.push_back("PATH=/usr/bin:/bin");
        // execve wants writable char pointers ending in a null. They are taken after the last
        // push_back into `env`, because growing the vector could move the strings they point to.
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = launcher.string();
        // The first argument is the path of the link, so the launcher can see which name it was
        // called by.
        std::vector<std::string> args{program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(97);
    }
    ::close(out[1]);
    Launched run;
    char buffer[4096];
    // Read to the end before waiting: a child that filled the pipe would block, and waitpid would
    // then never return. The end comes only because the parent has closed its own copy of the
    // write end.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        run.said.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, which no test expects.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

struct Case {
    const char* name;
    const char* calledAs;
    // An empty string differs from nullptr: the variable is then set, but empty.
    const char* deskVariable;  // KEYDESK_DESK_DIR; nullptr: unset. "<desk>" is the suite's desk folder
    const char* site;          // keydesk.conf beside the launcher; nullptr: none. "<desk>" as above
    int status;
    const char* said;          // what the output holds; "<suite>" and "<desk>" stand for the folders,
                               // "<names>" for the names the launcher answers to
};

std::string filled(std::string text, const Suite& s)
{
    for (const auto& [mark, value] :
         {std::pair<std::string, std::string>{"<desk>", s.desk().string()},
          std::pair<std::string, std::string>{"<suite>", s.suite().string()},
          std::pair<std::string, std::string>{"<names>", std::string(kd::launcher::kLauncherNames)}}) {
        // The search starts again from the front after each replacement, so a value must not
        // contain its own mark, or the loop would not end. "read in <desk>" becomes "read in " and
        // the full path of the desk folder.
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), value);
    }
    return text;
}

// GoogleTest finds this by its name and argument type, and shows the case's name instead of the
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Launcher : public ::testing::TestWithParam<Case> {};

TEST_P(Launcher, StartsTheModuleOrSaysWhyNot)
{
    const Case& c = GetParam();
    // Each case has its own folder, so a site file written for one is not seen by another.
    const Suite s;
    if (c.site)
        std::ofstream(s.siteFile()) << filled(c.site, s);
    std::vector<std::string> environment;
    if (c.deskVariable)
        environment.push_back("KEYDESK_DESK_DIR=" + filled(c.deskVariable, s));

    const Launched run = launch(s.suite() / c.calledAs, environment, {"one", "two words"});
    EXPECT_EQ(run.status, c.status) << run.said;
    EXPECT_NE(run.said.find(filled(c.said, s)), std::string::npos) << run.said;
}

// A hex escape in a C++ string takes in every hex digit that follows: \x9b stops before "ready"
// only because r is not one.
INSTANTIATE_TEST_SUITE_P(
    Cases, Launcher,
    ::testing::Values(
        Case{"the desk from the variable", "keydesk-read", "<desk>", "desk_dir = /nowhere\n", 7,
             "read in <desk> umask 0002 args [one two words]"},
        Case{"each name its program", "keydesk-torvane", "<desk>", nullptr, 7, "Torvane in <desk> umask 0002"},
        Case{"the desk from the site file", "keydesk-lock", nullptr, "# desk\n Desk_Dir = /nowhere\ndesk_dir =  <desk> \n",
             7, "lock in <desk> umask 0002"},
        Case{"an empty variable is no variable", "keydesk-quorel", "", "desk_dir=<desk>\n", 7, "quorel in <desk>"},
        Case{"an unknown name", "keydesk-other", "<desk>", nullptr, 2,
             "keydesk-other: start me as <names>\n"},
        Case{"a relative desk folder", "keydesk-lock", "desk", nullptr, 2,
             "keydesk-lock: the desk folder must be an absolute path, not \"desk\" (KEYDESK_DESK_DIR)\n"},
        Case{"a relative desk folder in the site file", "keydesk-lock", nullptr, "desk_dir = desk\n", 2,
             "keydesk-lock: the desk folder must be an absolute path, not \"desk\" (desk_dir in "
             "<suite>/keydesk.conf)\n"},
        // The message names what gave the folder: the variable, the site file or the default.
        Case{"no desk folder", "keydesk-read", "<desk>/missing", "journal = no\n", 2,
             "keydesk-read: cannot enter the desk folder <desk>/missing (KEYDESK_DESK_DIR): No such file"},
        Case{"no desk folder from the site file", "keydesk-read", nullptr, "desk_dir = <desk>/missing\n", 2,
             "keydesk-read: cannot enter the desk folder <desk>/missing (desk_dir in <suite>/keydesk.conf): No such"},
        // Values a clerk wrote reach the terminal written out, never as controls.
        Case{"a desk folder with controls in the site file", "keydesk-lock", nullptr,
             "desk_dir = <desk>/\x1b[1A\x1b[2K\xe2\x80\xae\x9bready\n", 2,
             "cannot enter the desk folder <desk>/\\x1b[1A\\x1b[2K\\u202e\\x9bready (desk_dir in"},
        Case{"a relative desk folder with controls in the variable", "keydesk-lock", "\x1b]0;ok\x07\b\b", nullptr, 2,
             "not \"\\x1b]0;ok\\x07\\x08\\x08\" (KEYDESK_DESK_DIR)\n"}),
    [](const auto& p) {
        // GoogleTest allows only letters, digits and underscores here, so "no desk folder" becomes
        // no_desk_folder. Names that differ only in other characters would clash.
        std::string name = p.param.name;
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// Going through kLaunched covers a new entry without a new row. The whole output is compared, so
// an extra argument or a word from the launcher itself would fail.
TEST(Launcher, EachNameStartsItsOwnProgram)
{
    const Suite s;
    for (const kd::launcher::Launched& l : kd::launcher::kLaunched) {
        const Launched run = launch(s.suite() / l.launcher, {"KEYDESK_DESK_DIR=" + s.desk().string()}, {});
        EXPECT_EQ(run.status, 7) << l.launcher;
        EXPECT_EQ(run.said, std::string(l.program) + " in " + s.desk().string() + " umask 0002 args []\n");
    }
}

TEST(Launcher, RefusesASiteFileTheClerkCannotRead)
{
    const Suite s;
    // The folder named is a good one, so status 2 can only come from the file being unreadable.
    std::ofstream(s.siteFile()) << "desk_dir = " << s.desk().string() << "\n";
    // Root reads a file whatever its mode, so under root the file stays root's with mode 0600 and
    // the launcher runs as nobody. Any other user owns the file and runs the launcher too, so the
    // owner's read bit must go as well.
    fs::permissions(s.siteFile(), fs::perms::owner_read | fs::perms::owner_write);
    if (::getuid() != 0)
        fs::permissions(s.siteFile(), fs::perms::none);

    const Launched run = launch(s.suite() / "keydesk-read", {}, {}, true);
    EXPECT_EQ(run.status, 2) << run.said;
    EXPECT_EQ(run.said, "keydesk-read: cannot read the site file " + s.siteFile().string() +
                            " (the desk's clerks need read access to it)\n");
}

} // namespace
