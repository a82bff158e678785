/*
 * Exercises reading and writing of INI files on real files in temporary directories. A read gives
 * the default only when the file, section or key is not found; a write changes one value, keeps
 * the remaining bytes, and holds a lock on the file itself while it works. Later tests look at how
 * the new contents get there: renamed over the old file, or rewritten in place where a rename is
 * refused or would break a link, group or owner. Those that depend on file modes run the write
 * through asDeskUser and get its outcome back as text. The last test starts this same program
 * twice as competing writers.
 */
#include "core/settings/locked_file.h"
#include "core/settings/profile.h"
#include "core/settings/settings.h"
#include "tests/support/desk_user.h"
#include "core/text/text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <thread>
#include <memory>
#include <optional>
#include <vector>

namespace {

using kd::profile::read;
using kd::profile::write;

// Replaces the whole file; the QFile closes at the end of the function, so the bytes are written
// out before the caller goes on. A failed ASSERT leaves only this helper and not the calling test,
// and it compiles only because the function returns void.
void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The marker keeps a file that cannot be opened apart from one that is empty; AccessTest expects
// it where no file may appear.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
}

// Shows CR and LF when a byte comparison fails.
std::string visible(const QByteArray& bytes)
{
    // replace() edits in place, hence the copy. A line feed becomes the visible mark plus a real
    // line break, so long files still print line by line.
    return QByteArray(bytes).replace('\r', "\\r").replace('\n', "\\n\n").toStdString();
}

// Each test gets a new, empty directory, and hotel.ini does not exist until the test makes it. dir
// must stay declared before path, whose initializer uses it.
class Ini : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("hotel.ini"));
};

// --- reading ---------------------------------------------------------------

struct ReadCase {
    const char* name;
    std::optional<QByteArray> file;  // nothing: no file at all
    QByteArray section;
    QByteArray key;
    QByteArray expected;
};

// GoogleTest picks this up when it prints a parameter; without it a failing case would be shown as
// a dump of its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadTest : public Ini, public ::testing::WithParamInterface<ReadCase> {};

// No case stores the text "<default>", so getting it back can only mean that nothing was found. A
// key with an empty value must give an empty result instead.
TEST_P(ReadTest, FindsValueOrGivesDefault)
{
    const ReadCase& c = GetParam();
    if (c.file)
        put(path, *c.file);
    EXPECT_EQ(read(path, c.section, c.key, "<default>"), c.expected);
}

const QByteArray kSquareLead("\x81\x5D", 2);  // 乚: its second byte is "]"

// Only the first matching section is searched: with hotel=b in a second [MAIN], the default comes
// back. Letter case is ignored for ASCII, but GBK characters are stepped over two bytes at a time,
// so a second byte of 5D does not close a header, and second bytes 41 and 61 stay different even
// though they look like A and a.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadTest,
    ::testing::Values(
        ReadCase{"missing file", std::nullopt, "MAIN", "hotel", "<default>"},
        ReadCase{"missing section", QByteArray("[Other]\r\nhotel=H1\r\n"), "MAIN", "hotel", "<default>"},
        ReadCase{"missing key", QByteArray("[MAIN]\r\ndoortype=3\r\n"), "MAIN", "hotel", "<default>"},
        ReadCase{"empty value is not the default", QByteArray("[MAIN]\r\nhotel=\r\n"), "MAIN", "hotel", ""},
        ReadCase{"names ignore letter case", QByteArray("[main]\r\nHOTEL=H1\r\n"), "MAIN", "hotel", "H1"},
        ReadCase{"blanks and tabs around names and value",
                 QByteArray("  [ MAIN ]  \r\n \t hotel \t=  H 1 \t \r\n"), "MAIN", "hotel", "H 1"},
        ReadCase{"LF line ends", QByteArray("[MAIN]\nhotel=H1\ndoortype=3\n"), "MAIN", "doortype", "3"},
        ReadCase{"last line without line end", QByteArray("[MAIN]\r\nhotel=H1"), "MAIN", "hotel", "H1"},
        ReadCase{"first key wins", QByteArray("[MAIN]\nhotel=a\nhotel=b\n"), "MAIN", "hotel", "a"},
        ReadCase{"first section wins", QByteArray("[MAIN]\nx=1\n[MAIN]\nhotel=b\n"), "MAIN", "hotel",
                 "<default>"},
        ReadCase{"key of another section", QByteArray("[A]\nhotel=a\n[MAIN]\n[B]\nhotel=b\n"), "MAIN",
                 "hotel", "<default>"},
        ReadCase{"key before any section", QByteArray("hotel=a\n[MAIN]\n"), "MAIN", "hotel", "<default>"},
        ReadCase{"comment lines", QByteArray("[MAIN]\n;hotel=a\n # hotel=b\n"), "MAIN", "hotel",
                 "<default>"},
        ReadCase{"equals sign inside value", QByteArray("[MAIN]\nurl = a=b \n"), "MAIN", "url", "a=b"},
        ReadCase{"GBK value byte for byte", QByteArray("[MAIN]\nname=") + kd::text::utf8ToGbk("酒店") + "\n",
                 "MAIN", "name", kd::text::utf8ToGbk("酒店")},
        ReadCase{"GBK second byte that looks like ]",
                 QByteArray("[A") + kSquareLead + "B]\nk=1\n", QByteArray("a") + kSquareLead + "b", "K", "1"},
        ReadCase{"GBK second bytes are not case-folded", QByteArray("[\x81\x41]\nk=1\n"),
                 QByteArray("\x81\x61"), "k", "<default>"},
        ReadCase{"header without ] is not a section", QByteArray("[MAIN\nhotel=a\n"), "MAIN", "hotel",
                 "<default>"}),
    [](const auto& p) {
        // GoogleTest allows only letters, digits and underscores in test names. The cast is needed
        // because isalnum is undefined for negative char values.
        std::string n = p.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

// --- writing ---------------------------------------------------------------

// A file as people leave it: comments, odd spacing, GBK, an unknown section,
// CRLF and LF mixed, and no line end on the last line.
QByteArray handMadeFile()
{
    // Built anew on each call, so a test can write one copy and derive its expected text from
    // another. The GBK line ends in 乗, whose second byte is a backslash directly before the CRLF;
    // code that took it for an escape would damage the line end.
    return QByteArray("; hotel settings\r\n"
                      "# edited by hand\n"
                      "\r\n"
                      "[Database]\r\n"
                      "Database = hoteldb\r\n"
                      "LogPassword=\r\n"
                      "\r\n"
                      "  [ main ]  ; front desk\r\n"
                      "hotel = H001\r\n"
                      "doortype\t=\t 3 \n"
                      "DATEMAN =  old answer  \r\n")
        + kd::text::utf8ToGbk("酒店名=旧值 乗\r\n")
        + QByteArray("; end of main\r\n"
                     "\r\n"
                     "[Other]\n"
                     "a line it does not understand\r\n"
                     "last=line");
}

struct WriteCase {
    const char* name;
    QByteArray section;
    QByteArray key;
    QByteArray value;
    QByteArray before;  // replaced in the file by `after`; empty: append `after`
    QByteArray after;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class HandMadeWriteTest : public Ini, public ::testing::WithParamInterface<WriteCase> {};

// The expected file is the original with one edit applied, and the whole of it is compared, so a
// lost comment, changed spacing or converted line end anywhere fails the case.
TEST_P(HandMadeWriteTest, ChangesNothingButTheOneValue)
{
    const WriteCase& c = GetParam();
    put(path, handMadeFile());
    const kd::Status written = write(path, c.section, c.key, c.value);
    ASSERT_TRUE(written) << written.error().message;

    QByteArray expected = handMadeFile();
    if (c.before.isEmpty()) {
        expected += c.after;
    } else {
        // QByteArray::replace changes every match, so the text to be replaced must occur exactly
        // once or the expected file itself would be wrong.
        ASSERT_EQ(expected.count(c.before), 1);
        expected.replace(c.before, c.after);
    }
    EXPECT_EQ(visible(contents(path)), visible(expected));
    EXPECT_EQ(read(path, c.section, c.key, "<default>"), c.value);
}

// In "DATEMAN =  old answer  " the part up to the equals sign stays and everything after it goes,
// giving "DATEMAN =new" with the old line end. A new key goes below the section's last key, ahead
// of trailing comments. In this mixed file an added line ends in CRLF, even in [Other], whose
// header ends in LF.
INSTANTIATE_TEST_SUITE_P(
    Files, HandMadeWriteTest,
    ::testing::Values(
        WriteCase{"existing key keeps its spelling and spacing before the \"=\"", "MAIN", "dateman",
                  "new", "DATEMAN =  old answer  \r\n", "DATEMAN =new\r\n"},
        WriteCase{"existing key on an LF line", "MAIN", "DOORTYPE", "70000", "doortype\t=\t 3 \n",
                  "doortype\t=70000\n"},
        WriteCase{"new key goes after the section's last key, with CRLF", "Main", "NewKey",
                  kd::text::utf8ToGbk("新"), "; end of main\r\n",
                  QByteArray("NewKey=") + kd::text::utf8ToGbk("新") + "\r\n; end of main\r\n"},
        WriteCase{"key on the last line keeps having no line end", "OTHER", "Last", "x", "last=line",
                  "last=x"},
        WriteCase{"new key after a last line without line end", "Other", "added", "1", "last=line",
                  "last=line\r\nadded=1\r\n"},
        WriteCase{"new section at the end", "New", "k", "v", "", "\r\n[New]\r\nk=v\r\n"}),
    [](const auto& p) { return std::to_string(p.index); });

// The write is the same in each case, DATEMAN=x in [MAIN]; only the file it meets differs.
struct SmallWriteCase {
    const char* name;
    std::optional<QByteArray> before;  // nothing: no file yet
    QByteArray after;
};

void PrintTo(const SmallWriteCase& c, std::ostream* os) { *os << c.name; }

class SmallWriteTest : public Ini, public ::testing::WithParamInterface<SmallWriteCase> {};

TEST_P(SmallWriteTest, WritesDatemanX)
{
    const SmallWriteCase& c = GetParam();
    if (c.before)
        put(path, *c.before);
    ASSERT_TRUE(write(path, "MAIN", "DATEMAN", "x"));
    EXPECT_EQ(visible(contents(path)), visible(c.after));
}

// With no key in the section, the new line goes directly under the header, above blank lines and
// comments. With two [MAIN] sections the first one gets the key although the second already has
// it, because reading looks only in the first. A last line without a line end gets one before
// anything is added after it.
INSTANTIATE_TEST_SUITE_P(
    Files, SmallWriteTest,
    ::testing::Values(
        SmallWriteCase{"new file is written with CRLF", std::nullopt, "[MAIN]\r\nDATEMAN=x\r\n"},
        SmallWriteCase{"empty file", QByteArray(), "[MAIN]\r\nDATEMAN=x\r\n"},
        SmallWriteCase{"header without line end", QByteArray("[MAIN]"), "[MAIN]\r\nDATEMAN=x\r\n"},
        SmallWriteCase{"LF file gets an LF line", QByteArray("[MAIN]\nhotel=1\n\n"),
                       "[MAIN]\nhotel=1\nDATEMAN=x\n\n"},
        SmallWriteCase{"LF file gets an LF section", QByteArray("[A]\nk=1"), "[A]\nk=1\n[MAIN]\nDATEMAN=x\n"},
        SmallWriteCase{"key right after the header", QByteArray("[MAIN]\r\n\r\n; c\r\n[B]\r\n"),
                       "[MAIN]\r\nDATEMAN=x\r\n\r\n; c\r\n[B]\r\n"},
        SmallWriteCase{"first of two sections", QByteArray("[MAIN]\na=1\n[MAIN]\nDATEMAN=old\n"),
                       "[MAIN]\na=1\nDATEMAN=x\n[MAIN]\nDATEMAN=old\n"},
        SmallWriteCase{"first of two keys", QByteArray("[MAIN]\nDATEMAN=a\nDATEMAN=b\n"),
                       "[MAIN]\nDATEMAN=x\nDATEMAN=b\n"},
        SmallWriteCase{"an older answer's leading blanks are not kept",
                       QByteArray("[MAIN]\r\nDATEMAN=    2   answer\r\n"), "[MAIN]\r\nDATEMAN=x\r\n"}),
    [](const auto& p) { return std::to_string(p.index); });

// Writing an empty value is not a removal: the key exists afterwards and reads back as empty
// instead of giving the default.
TEST_F(Ini, EmptyValueCreatesTheKey)
{
    ASSERT_TRUE(write(path, "MAIN", "DATEMAN", ""));
    EXPECT_EQ(read(path, "MAIN", "DATEMAN", "<default>"), QByteArray());
}

TEST_F(Ini, LineBreaksInAValueCannotAddKeysOrSections)
{
    put(path, "[MAIN]\r\nhotel=H1\r\n");
    // Mixes real line breaks with a backslash and n typed as two characters, and ends in a lone
    // backslash. The real breaks must be escaped, the rest left as it is.
    const QByteArray answer("ok\r\n[MAIN]\r\nhotel=EVIL\n[Evil]\nx=1\\n\\");
    ASSERT_TRUE(write(path, "MAIN", "DATEMAN", answer));

    const QByteArray file = contents(path);
    // Three line ends: the header, hotel and DATEMAN. One more would mean that part of the answer
    // had become a line of its own.
    EXPECT_EQ(file.count('\n'), 3);
    EXPECT_EQ(read(path, "MAIN", "hotel", "<default>"), QByteArray("H1"));
    EXPECT_EQ(read(path, "Evil", "x", "<default>"), QByteArray("<default>"));
    // Reading gives the stored form and does not turn \r or \n back into line breaks.
    EXPECT_EQ(read(path, "MAIN", "DATEMAN", {}), "ok\\r\\n[MAIN]\\r\\nhotel=EVIL\\n[Evil]\\nx=1\\n\\");
}

// Only CR, LF and NUL change; every other byte - backslashes, and GBK
// characters whose second byte is a backslash - is stored as given.
class EscapeTest : public ::testing::TestWithParam<std::pair<QByteArray, QByteArray>> {};

TEST_P(EscapeTest, StoresOnOneLineKeepingOtherBytes)
{
    const auto& [value, stored] = GetParam();
    EXPECT_EQ(kd::profile::escapeValue(value), stored);
}

// The NUL case passes its length, because a QByteArray made from a bare literal would stop at the
// NUL and hold just "a".
INSTANTIATE_TEST_SUITE_P(
    Values, EscapeTest,
    ::testing::Values(std::pair<QByteArray, QByteArray>{"a\r\nb", "a\\r\\nb"},
                      std::pair<QByteArray, QByteArray>{QByteArray("a\0b", 3), "a\\0b"},
                      std::pair<QByteArray, QByteArray>{"C:\\new", "C:\\new"},
                      std::pair<QByteArray, QByteArray>{"{\"m\":\"\\u6210\"}", "{\"m\":\"\\u6210\"}"},
                      std::pair<QByteArray, QByteArray>{"end\\", "end\\"},
                      // 淺 9C 5C and 乗 81 5C end in the byte "\"
                      std::pair<QByteArray, QByteArray>{"\x9C\x5C\x81\x5C", "\x9C\x5C\x81\x5C"}),
    [](const auto& p) { return std::to_string(p.index); });

TEST_F(Ini, ValueWithBackslashTrailBytesIsReadBackExactly)
{
    const QByteArray value = kd::text::utf8ToGbk("淺草 {\"msg\":\"\\u6210\"}");
    // Makes sure the GBK text really contains a backslash as a second byte; without one the test
    // would pass and prove nothing.
    ASSERT_TRUE(value.contains("\x9C\x5C"));
    put(path, "[MAIN]\r\nDATEMAN=old\r\n");
    ASSERT_TRUE(write(path, "MAIN", "DATEMAN", value));
    EXPECT_EQ(contents(path), "[MAIN]\r\nDATEMAN=" + value + "\r\n");
    EXPECT_EQ(read(path, "MAIN", "DATEMAN", {}), value);
}

class RefusedNameTest : public ::testing::TestWithParam<std::pair<QByteArray, QByteArray>> {};

// The names are checked before the file is touched, so a refusal must not even create an empty
// hotel.ini.
TEST_P(RefusedNameTest, WouldBreakTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hotel.ini"));
    const auto& [section, key] = GetParam();
    const kd::Status written = write(path, section, key, "1");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, kd::profile::kInvalidName);
    EXPECT_FALSE(QFile::exists(path));
}

// Each name would read back as something else: "a=b" as key a, ";k" as a comment, "[k" as a
// header, and a single blank as no name at all. Fifteen lead bytes make seven pairs and one left
// over, which would swallow the closing bracket. In the last case trimming the blank exposes the
// lead byte at the end.
INSTANTIATE_TEST_SUITE_P(
    Names, RefusedNameTest,
    ::testing::Values(std::pair<QByteArray, QByteArray>{"MAIN", "a=b"},
                      std::pair<QByteArray, QByteArray>{"MA]IN", "k"},
                      std::pair<QByteArray, QByteArray>{"MAIN", "k\nx"},
                      std::pair<QByteArray, QByteArray>{"MAIN", " "},
                      std::pair<QByteArray, QByteArray>{"MAIN", ";k"},
                      std::pair<QByteArray, QByteArray>{"MAIN", "[k"},
                      // A lead byte at the end would take the "]" as its second
                      // byte: the header would not read back (the fuzzer's find).
                      std::pair<QByteArray, QByteArray>{QByteArray(15, '\xB6'), "DATEMAN"},
                      std::pair<QByteArray, QByteArray>{"A\xB6 ", "k"}),
    [](const auto& p) { return std::to_string(p.index); });

// A "]" that is the second byte of a Chinese character is no bracket.
TEST_F(Ini, SectionWhoseLastCharacterEndsInBracketIsWritten)
{
    // The second write has to find the section made by the first. If the header did not read back,
    // a second section would be appended and the exact comparison below would fail.
    ASSERT_TRUE(write(path, QByteArray("A") + kSquareLead, "k", "1"));
    ASSERT_TRUE(write(path, QByteArray("A") + kSquareLead, "k", "2"));
    EXPECT_EQ(read(path, QByteArray("a") + kSquareLead, "K", {}), QByteArray("2"));
    EXPECT_EQ(contents(path), "[A" + kSquareLead + "]\r\nk=2\r\n");
}

// Blanks around the given names are dropped before the search, so the existing line is changed
// rather than a second key added.
TEST_F(Ini, NamesWithBlanksAroundFindTheExistingKey)
{
    put(path, "[MAIN]\nhotel=1\n");
    ASSERT_TRUE(write(path, " MAIN ", "\thotel ", "2"));
    EXPECT_EQ(contents(path), QByteArray("[MAIN]\nhotel=2\n"));
}

TEST_F(Ini, KeepsTheFilesPermissions)
{
    put(path, "[MAIN]\nhotel=1\n");
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // Read back from the file rather than assumed, since Qt also reports flags for the current
    // user that were not among those set. Replacing the file by rename would otherwise leave it
    // with the mode of a newly created one.
    const auto before = QFile::permissions(path);
    ASSERT_TRUE(write(path, "MAIN", "DATEMAN", "x"));
    EXPECT_EQ(QFile::permissions(path), before);
    EXPECT_FALSE(QFile::permissions(path) & QFile::ReadOther);
}

// The lock is on hotel.ini itself: nothing is made beside it.
TEST_F(Ini, WriterWaitsForTheLockOnTheFileItself)
{
    put(path, "[MAIN]\r\nhotel=H1\r\n");
    // flock belongs to the open file and not to the process, so this descriptor blocks the
    // library's own open of the same file even within one process. Read access is enough for an
    // exclusive lock.
    const int held = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    // Opened with a short wait while the lock is held: it must give up with kLocked and name the
    // file in its message.
    const auto refused = kd::profile::LockedFile::open(path, 100);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, kd::profile::kLocked);
    EXPECT_NE(refused.error().message.find(path.toStdString()), std::string::npos) << refused.error().message;

    // Closing the only descriptor drops the lock after 200 ms. The write below starts while it is
    // still held, so it succeeds only by waiting longer than that.
    std::thread release([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::close(held);
    });
    const kd::Status written = write(path, "MAIN", "DATEMAN", "x");
    // Joined before the checks, because a std::thread destroyed while still joinable ends the
    // whole program.
    release.join();
    EXPECT_TRUE(written) << written.error().message;
    EXPECT_EQ(contents(path), QByteArray("[MAIN]\r\nhotel=H1\r\nDATEMAN=x\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("hotel.ini")});
}

// What the desk's clerk can and cannot write. Run as an ordinary user (as
// root, in a child dropped to "nobody"), since root ignores file modes.
struct AccessCase {
    // The folder's mode decides whether a temporary file can be made and renamed, the file's mode
    // whether it may be written at all; each case sets the two separately.
    const char* name;
    bool fileExists;
    QFile::Permissions folder;
    QFile::Permissions file;
    bool written;         // the write succeeds...
    const char* reason;   // ...or fails naming this
};

void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

class AccessTest : public Ini, public ::testing::WithParamInterface<AccessCase> {};

// In octal the four sets are 0777, 0555, 0666 and 0444.
constexpr QFile::Permissions kAll = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
    | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
constexpr QFile::Permissions kReadOnlyFolder = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
constexpr QFile::Permissions kReadWrite = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
    | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
constexpr QFile::Permissions kReadOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;

TEST_P(AccessTest, WritesWhereAllowedAndSaysWhyNot)
{
    const AccessCase& c = GetParam();
    // The old answer is longer than the new one, so an in-place rewrite that did not shorten the
    // file would leave its tail behind.
    const QByteArray before("[MAIN]\r\nhotel=H1\r\nDATEMAN=a much longer earlier answer\r\n");
    if (c.fileExists) {
        put(path, before);
        ASSERT_TRUE(QFile::setPermissions(path, c.file));
    }
    // Set only after the file has been made, since a folder with mode 0555 refuses new entries
    // from an ordinary user.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), c.folder));

    const std::string outcome = kd::test::asDeskUser([&] {
        const kd::Status s = write(path, "MAIN", "DATEMAN", "x");
        return s ? std::string("ok") : s.error().message;
    });
    // Opened up again so that the directory can be cleared away when the test ends, also when a
    // check below fails.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), kAll));

    if (c.written) {
        EXPECT_EQ(outcome, "ok");
        EXPECT_EQ(contents(path), QByteArray("[MAIN]\r\nhotel=H1\r\nDATEMAN=x\r\n"));
    } else {
        EXPECT_NE(outcome.find(path.toStdString()), std::string::npos) << outcome;
        EXPECT_NE(outcome.find(c.reason), std::string::npos) << outcome;
        EXPECT_EQ(contents(path), c.fileExists ? before : QByteArray("<no file>"));
    }
    // Counts hidden files as well, so a leftover temporary file shows up after a refused write
    // just as after a successful one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), c.fileExists ? 1 : 0);
}

// A folder that refuses new files does not stop the write as long as the file exists and is
// writable. A read-only file does stop it, even where the folder would allow a replacement.
INSTANTIATE_TEST_SUITE_P(
    Modes, AccessTest,
    ::testing::Values(AccessCase{"writable folder", true, kAll, kReadWrite, true, ""},
                      AccessCase{"folder refuses a temporary file: rewritten in place", true, kReadOnlyFolder,
                                 kReadWrite, true, ""},
                      AccessCase{"read-only file", true, kAll, kReadOnly, false, "只读"},
                      AccessCase{"no file and a folder that refuses one", false, kReadOnlyFolder, kReadWrite,
                                 false, "没有写入权限"}),
    [](const auto& p) { return std::to_string(p.index); });

// A write made once as root (an administrator's session, a test run) must not
// take hotel.ini away from the desk user: owner, group and mode stay.
TEST_F(Ini, WriteAsRootLeavesTheFileToTheDeskUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the file to another user";
    constexpr uid_t kNobody = 65534;
    put(path, "[MAIN]\r\nhotel=H1\r\n");
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0660), 0);
    // A temporary directory is open to its owner alone; without this the desk user could not reach
    // the file in the second write.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), kAll));

    ASSERT_TRUE(write(path, "MAIN", "DATEMAN", "as root"));
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(after.st_uid, kNobody);
    EXPECT_EQ(after.st_gid, kNobody);
    EXPECT_EQ(after.st_mode & 07777, 0660u);
    // The mode gives nothing to others, so this second write works only if the first left the file
    // with the desk user.
    const std::string byDesk = kd::test::asDeskUser([&] {
        const kd::Status s = write(path, "MAIN", "DATEMAN", "as the desk");
        return s ? std::string("ok") : s.error().message;
    });
    EXPECT_EQ(byDesk, "ok");
    EXPECT_EQ(read(path, "MAIN", "DATEMAN", {}), QByteArray("as the desk"));
}

// On a desk shared by a group, hotel.ini belongs to whoever made it and the
// clerks write it through its group. Such a write still replaces the file by
// rename, and the new file keeps the group and mode (its owner becomes the
// writer); only a folder that refuses the new file or its rename, a hard
// link, or a group the writer cannot give makes it a rewrite in place.
struct ReplaceCase {
    const char* name;
    bool othersFile;     // owned by another user (needs root to set up)
    bool deskGroup;      // the file's group is the writer's, else one it is not in
    mode_t file;
    mode_t folder;
    bool hardLink;
    // Whether hotel.ini is a new file afterwards, seen by its inode number: a rename brings in a
    // new one, a rewrite in place keeps the old.
    bool renamed;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class ReplaceTest : public Ini, public ::testing::WithParamInterface<ReplaceCase> {};

// Files and links are made first and the folder's mode is set last, since some cases close the
// folder to new entries. The write then runs as the desk user, and inode, owner, group and mode
// are compared with those taken just before it.
TEST_P(ReplaceTest, RenamesWhenGroupAndModeCanBeKept)
{
    const ReplaceCase& c = GetParam();
    const bool root = ::geteuid() == 0;
    if (c.othersFile && !root)
        GTEST_SKIP() << "needs root to give hotel.ini to another user";
    // As root the write runs as "nobody" (group 65534, no other groups).
    const uid_t writer = root ? 65534 : ::geteuid();
    const gid_t writersGroup = root ? 65534 : ::getegid();
    constexpr uid_t kOtherUser = 1;  // daemon
    constexpr gid_t kOtherGroup = 2; // bin: not nobody's
    if (!c.deskGroup && !root)
        GTEST_SKIP() << "needs root to give hotel.ini a group the writer is not in";

    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray file = QFile::encodeName(path);
    put(path, "; desk 3\r\n[MAIN]\r\nhotel=H1\r\nDATEMAN=a much longer earlier answer\r\n");
    const uid_t owner = c.othersFile ? kOtherUser : writer;
    const gid_t group = c.deskGroup ? writersGroup : kOtherGroup;
    // Without root this gives the file the owner and group it is meant to have already; cases
    // needing another owner or group have been skipped by now.
    ASSERT_EQ(::chown(file.constData(), owner, group), 0);
    ASSERT_EQ(::chmod(file.constData(), c.file), 0);
    const QByteArray link = QFile::encodeName(dir.filePath(QStringLiteral("hotel.ini.bak")));
    if (c.hardLink) {
        ASSERT_EQ(::link(file.constData(), link.constData()), 0);
    }
    if (root) {
        // With root as the folder's owner, the writer gets in by its group: 0775 lets it add and
        // rename files, 0555 does not. In the sticky folder it then owns neither the folder nor,
        // in that case, the file, so its rename is refused.
        ASSERT_EQ(::chown(folder.constData(), 0, writersGroup), 0);
    }
    ASSERT_EQ(::chmod(folder.constData(), c.folder), 0);
    struct stat before {};
    ASSERT_EQ(::stat(file.constData(), &before), 0);

    const std::string outcome = kd::test::asDeskUser([&] {
        const kd::Status s = write(path, "MAIN", "DATEMAN", "x");
        return s ? std::string("ok") : s.error().message;
    });
    ASSERT_EQ(::chmod(folder.constData(), 0700), 0);

    EXPECT_EQ(outcome, "ok");
    const QByteArray expected("; desk 3\r\n[MAIN]\r\nhotel=H1\r\nDATEMAN=x\r\n");
    EXPECT_EQ(contents(path), expected);
    struct stat after {};
    ASSERT_EQ(::stat(file.constData(), &after), 0);
    EXPECT_EQ(after.st_ino != before.st_ino, c.renamed) << "inode " << before.st_ino << " -> " << after.st_ino;
    // An ordinary user cannot give a file away, so a renamed file belongs to the writer, while one
    // rewritten in place keeps its owner.
    EXPECT_EQ(after.st_uid, c.renamed ? writer : owner);
    EXPECT_EQ(after.st_gid, group);
    EXPECT_EQ(after.st_mode & 07777, c.file);
    // Both names must show the new text. A rename would have left the old contents under the
    // second name.
    if (c.hardLink) {
        EXPECT_EQ(contents(QFile::decodeName(link)), expected);
    }
    // No temporary file is left behind, whichever way it went.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), c.hardLink ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    SharedDesk, ReplaceTest,
    ::testing::Values(
        ReplaceCase{"another user's file, group-writable folder: renamed", true, true, 0664, 0775, false, true},
        ReplaceCase{"own file: renamed", false, true, 0664, 0775, false, true},
        ReplaceCase{"another user's file, folder refuses a new file: in place", true, true, 0664, 0555, false,
                    false},
        ReplaceCase{"another user's file with a hard link: in place", true, true, 0664, 0775, true, false},
        ReplaceCase{"own file with a hard link: in place", false, true, 0664, 0775, true, false},
        // The sticky bit lets nobody but the owner replace a file.
        ReplaceCase{"another user's file in a sticky folder: in place", true, true, 0666, 01777, false, false},
        ReplaceCase{"a group the writer is not in: in place", true, false, 0666, 0777, false, false}),
    [](const auto& p) { return std::to_string(p.index); });

// A file saved by Notepad as UTF-8 starts with a byte-order mark.
TEST_F(Ini, ByteOrderMarkIsSkippedOnReadAndKeptOnWrite)
{
    // Unless these three bytes are skipped, the first line does not start with a bracket and
    // [MAIN] is not found. The write must put them back at the front and not repeat them.
    const QByteArray bom("\xEF\xBB\xBF");
    put(path, bom + "[MAIN]\r\nhotel=H1\r\n");
    EXPECT_EQ(read(path, "MAIN", "hotel", "<default>"), QByteArray("H1"));
    ASSERT_TRUE(write(path, "MAIN", "DATEMAN", "x"));
    EXPECT_EQ(contents(path), bom + "[MAIN]\r\nhotel=H1\r\nDATEMAN=x\r\n");
}

// Windows refuses to write a read-only profile file, so do we - also for
// root, who could otherwise replace it.
TEST_F(Ini, ReadOnlyFileIsRefusedForEveryone)
{
    const QByteArray before("[MAIN]\r\nhotel=H1\r\n");
    put(path, before);
    ASSERT_TRUE(QFile::setPermissions(path, kReadOnly));
    // The folder is writable and root passes mode checks, so the system would not stop this write;
    // the refusal has to come from the code looking at the file's mode.
    const kd::Status written = write(path, "MAIN", "DATEMAN", "x");
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message.find("只读"), std::string::npos) << written.error().message;
    EXPECT_EQ(contents(path), before);
}

// A shared hotel.ini reached through a symbolic or hard link stays one file.
TEST_F(Ini, LinkedFileStaysShared)
{
    const QString shared = dir.filePath(QStringLiteral("shared.ini"));
    put(shared, "[MAIN]\r\nhotel=H1\r\n");
    const QString symlink = dir.filePath(QStringLiteral("desk1.ini"));
    const QString hardlink = dir.filePath(QStringLiteral("desk2.ini"));
    ASSERT_TRUE(QFile::link(shared, symlink));
    ASSERT_EQ(::link(QFile::encodeName(shared).constData(), QFile::encodeName(hardlink).constData()), 0);

    ASSERT_TRUE(write(symlink, "MAIN", "A", "1"));
    ASSERT_TRUE(write(hardlink, "MAIN", "B", "2"));

    EXPECT_TRUE(QFileInfo(symlink).isSymLink());
    const QByteArray expected("[MAIN]\r\nhotel=H1\r\nA=1\r\nB=2\r\n");
    EXPECT_EQ(contents(shared), expected);
    EXPECT_EQ(contents(hardlink), expected);
}

// The settings object is made before the directory changes and holds a relative name. The write
// lands in the first directory and the read in the second finds nothing, so the name is resolved
// on each call and not once at construction.
TEST(IniSettings, UsesTheWorkingDirectoryAtCallTime)
{
    QTemporaryDir first;
    QTemporaryDir second;
    const QString start = QDir::currentPath();
    kd::IniSettings settings;  // "hotel.ini"

    ASSERT_TRUE(QDir::setCurrent(first.path()));
    ASSERT_TRUE(settings.write("MAIN", "hotel", "H1"));
    ASSERT_TRUE(QDir::setCurrent(second.path()));
    const QByteArray inSecond = settings.read("MAIN", "hotel", "<default>");
    // Put back before the checks, so that later tests do not start in a directory that is removed
    // when this one ends.
    ASSERT_TRUE(QDir::setCurrent(start));

    EXPECT_EQ(inSecond, QByteArray("<default>"));
    EXPECT_EQ(contents(first.filePath(QStringLiteral("hotel.ini"))), QByteArray("[MAIN]\r\nhotel=H1\r\n"));
}

// Two processes hammer the same file, each on its own key. Every write must
// keep the other's key and the rest of the file; afterwards both last values
// are there and no temporary or lock file is left behind.
TEST_F(Ini, TwoProcessesWritingAtOnceLoseNothing)
{
    const QByteArray start("; shared by two modules\r\n[MAIN]\r\nhotel=H1\r\n");
    put(path, start);
    constexpr int kWrites = 60;

    std::vector<std::unique_ptr<QProcess>> writers;
    for (const char* key : {"DATEMAN", "OTHER"}) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Starts this same executable again in its --write-loop mode, which takes the file, the
        // key and the count. Exit code 0 means that each write succeeded and read back its own
        // value at once; the child's error output is passed through to say what went wrong.
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--write-loop"), path, QString::fromLatin1(key), QString::number(kWrites)});
        writers.push_back(std::move(p));
    }
    for (auto& p : writers) {
        // Waits up to two minutes, so a writer stuck on the lock fails the test instead of hanging
        // it.
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
    }

    const QByteArray file = contents(path);
    EXPECT_TRUE(file.startsWith(start)) << visible(file);
    // Three lines from the start plus one per writer. More would mean that a key had been added
    // twice because one writer missed what was already there.
    EXPECT_EQ(file.count('\n'), 5) << visible(file);
    // The loop counts from 0, so after 60 writes the last value ends in 59.
    EXPECT_EQ(read(path, "MAIN", "DATEMAN", {}), "DATEMAN-" + QByteArray::number(kWrites - 1));
    EXPECT_EQ(read(path, "MAIN", "OTHER", {}), "OTHER-" + QByteArray::number(kWrites - 1));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("hotel.ini")});
}

} // namespace
