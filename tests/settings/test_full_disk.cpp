// hotel.ini on a full disk: the file layer's calls are swapped for ones that
// fail as a full disk does (ENOSPC part-way through a write, no temporary
// file, no room to grow), and every failed write must leave the file exactly
// as it was.

#include "core/result/system_reason.h"
#include "core/settings/file_calls.h"
#include "core/settings/profile.h"
#include "tests/support/desk_user.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using kd::profile::FileCalls;

// What fails, and how: an error number, or 0 for the system's own call.
struct Fault {
    int makeTemp = 0;
    long room = -1;  // bytes writes may still add before ENOSPC; -1: no end
    int reserve = 0;
    int sync = 0;
    int rename = 0;
};

Fault fault;

// The system's calls, with the fault in force put before each.
FileCalls faultyCalls()
{
    const FileCalls system = kd::profile::systemFileCalls();
    FileCalls calls = system;
    calls.replace.create = [system](const std::filesystem::path& temp, kd::platform::File& made) {
        return fault.makeTemp != 0 ? fault.makeTemp : system.replace.create(temp, made);
    };
    // As a disk that fills: a short write while room lasts, then ENOSPC.
    calls.replace.write = [system](const kd::platform::File& f, const void* data, size_t size, size_t& written) {
        written = 0;
        if (fault.room == 0)
            return ENOSPC;
        if (fault.room > 0)
            size = std::min(size, static_cast<size_t>(fault.room));
        const int why = system.replace.write(f, data, size, written);
        if (fault.room > 0)
            fault.room -= static_cast<long>(written);
        return why;
    };
    calls.replace.sync = [system](const kd::platform::File& f) {
        return fault.sync != 0 ? fault.sync : system.replace.sync(f);
    };
    calls.replace.rename = [system](const std::filesystem::path& from, const std::filesystem::path& to) {
        return fault.rename != 0 ? fault.rename : system.replace.rename(from, to);
    };
    calls.reserve = [](int fd, off_t length) {
        return fault.reserve != 0 ? fault.reserve : kd::profile::systemFileCalls().reserve(fd, length);
    };
    return calls;
}

struct FullDiskCase {
    const char* name;
    Fault fault;
    bool folderWritable;  // else 0555: the clerk may write the file, not the folder
    int refusedFor;       // the write fails naming this reason, the file untouched; 0: written
    bool inPlace;         // written over the old file rather than renamed over it
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {
protected:
    void SetUp() override
    {
        fault = {};
        replaced_ = kd::profile::useFileCalls(faultyCalls());
    }
    void TearDown() override
    {
        kd::profile::useFileCalls(replaced_);
        fault = {};
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("hotel.ini"));

private:
    FileCalls replaced_{};
};

TEST_P(FullDisk, LosesNoKey)
{
    const FullDiskCase& c = GetParam();
    // The write makes the file grow, and a key follows the one written: a
    // write that breaks off part-way (50 bytes in, past the text the two
    // have in common) loses it.
    const QByteArray before("; desk 3\r\n[MAIN]\r\nhotel=H1\r\nDATEMAN=OK\r\n[Tail]\r\nlast=must-stay\r\n");
    const QByteArray answer(300, 'x');
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(before), before.size());
    }
    const QByteArray file = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(dir.path());
    ASSERT_EQ(::chmod(file.constData(), 0666), 0);
    if (::geteuid() == 0) {
        // The desk user's own file, so that only the folder decides.
        constexpr uid_t kNobody = 65534;
        ASSERT_EQ(::chown(file.constData(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(::chmod(folder.constData(), c.folderWritable ? 0777 : 0555), 0);
    struct stat old {};
    ASSERT_EQ(::stat(file.constData(), &old), 0);

    fault = c.fault;
    // As root this runs as "nobody", so a folder's mode means something.
    const std::string outcome = kd::test::asDeskUser([&] {
        const kd::Status s = kd::profile::write(path, "MAIN", "DATEMAN", answer);
        return s ? std::string("ok") : s.error().message;
    });
    fault = {};
    ASSERT_EQ(::chmod(folder.constData(), 0700), 0);

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    struct stat now {};
    ASSERT_EQ(::stat(file.constData(), &now), 0);
    if (c.refusedFor != 0) {
        EXPECT_NE(outcome.find(path.toStdString()), std::string::npos) << outcome;
        EXPECT_NE(outcome.find(kd::systemReason(c.refusedFor)), std::string::npos) << outcome;
        EXPECT_EQ(after, before);
        EXPECT_EQ(now.st_ino, old.st_ino);
    } else {
        EXPECT_EQ(outcome, "ok");
        EXPECT_EQ(after, "; desk 3\r\n[MAIN]\r\nhotel=H1\r\nDATEMAN=" + answer + "\r\n[Tail]\r\nlast=must-stay\r\n");
        EXPECT_EQ(now.st_ino == old.st_ino, c.inPlace) << "inode " << old.st_ino << " -> " << now.st_ino;
    }
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("hotel.ini")});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FullDisk,
    ::testing::Values(
        // A full disk never sends the write in place.
        FullDiskCase{"no room for the temporary file", {.makeTemp = ENOSPC, .room = 50}, true, ENOSPC, false},
        FullDiskCase{"quota reached making the temporary file", {.makeTemp = EDQUOT, .room = 50}, true, EDQUOT,
                     false},
        FullDiskCase{"temporary file fills the disk part-way", {.room = 50}, true, ENOSPC, false},
        FullDiskCase{"no room when the temporary file is flushed", {.sync = ENOSPC}, true, ENOSPC, false},
        FullDiskCase{"no room to rename", {.rename = ENOSPC}, true, ENOSPC, false},
        // Nor does any other failure that is not a refusal of access.
        FullDiskCase{"too many open files", {.makeTemp = EMFILE, .room = 50}, true, EMFILE, false},
        // A folder that refuses the new file or its rename: in place, with
        // the room reserved first.
        FullDiskCase{"folder refuses the temporary file", {.makeTemp = EACCES}, true, 0, true},
        FullDiskCase{"folder on a read-only mount", {.makeTemp = EROFS}, true, 0, true},
        FullDiskCase{"sticky folder refuses the rename", {.rename = EPERM}, true, 0, true},
        FullDiskCase{"folder refuses the temporary file, no room to grow",
                     {.makeTemp = EACCES, .room = 50, .reserve = ENOSPC}, true, ENOSPC, false},
        FullDiskCase{"folder the clerk cannot write", {}, false, 0, true},
        FullDiskCase{"folder the clerk cannot write, no room to grow", {.room = 50, .reserve = ENOSPC}, false,
                     ENOSPC, false}),
    [](const auto& p) { return std::to_string(p.index); });


// The same on a real full disk: a tiny tmpfs, mounted in a mount namespace of
// a child's own (needs root or user namespaces; skipped otherwise), filled up
// to the last byte beside hotel.ini.
std::string onFullTmpfs(const QByteArray& folder, const QByteArray& before, const QByteArray& answer)
{
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            return "skip: no mount namespace";
    } else {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return "skip: no user namespace";
        const auto put = [](const char* file, const std::string& text) {
            const int fd = ::open(file, O_WRONLY);
            const bool done = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            if (fd >= 0)
                ::close(fd);
            return done;
        };
        if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
            || !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "skip: no user namespace";
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=64k,mode=0755") != 0)
        return "skip: cannot mount a tmpfs";
    const QString path = QFile::decodeName(folder) + QStringLiteral("/hotel.ini");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(before) != before.size() || !f.flush())
            return "setup: no hotel.ini";
    }
    // Fill every byte that is left.
    const int filler = ::open((folder + "/filler").constData(), O_WRONLY | O_CREAT, 0600);
    const QByteArray block(4096, 'f');
    while (::write(filler, block.constData(), block.size()) > 0) {
    }
    while (::write(filler, block.constData(), 1) > 0) {
    }
    ::close(filler);

    const kd::Status s = kd::profile::write(path, "MAIN", "DATEMAN", answer);
    QFile f(path);
    const QByteArray after = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
    const QStringList left = QDir(QFile::decodeName(folder)).entryList(QDir::Files | QDir::Hidden);
    if (s)
        return "written";
    if (after != before)
        return "damaged: " + after.toStdString();
    if (left != QStringList{QStringLiteral("filler"), QStringLiteral("hotel.ini")})
        return "left behind: " + left.join(QLatin1Char(' ')).toStdString();
    return s.error().message;
}

TEST(FullTmpfs, WriteFailsAndTheFileStaysWhole)
{
    QTemporaryDir dir;
    const QByteArray before("; desk 3\r\n[MAIN]\r\nhotel=H1\r\nDATEMAN=OK\r\n[Tail]\r\nlast=must-stay\r\n");
    // In a child: the mount namespace must not outlive the test.
    const std::string result = kd::test::inChild(
        [&] { return onFullTmpfs(QFile::encodeName(dir.path()), before, QByteArray(8192, 'x')); });
    ASSERT_EQ(result.rfind("child:", 0), std::string::npos) << result;
    if (result.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << result.substr(6);
    EXPECT_NE(result.find("hotel.ini"), std::string::npos) << result;
    EXPECT_NE(result.find(kd::systemReason(ENOSPC)), std::string::npos) << result;
}

} // namespace
