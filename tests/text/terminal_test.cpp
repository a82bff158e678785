// What a clerk can write into a desk's files - hotel.ini, the site file, the
// journal - reaches the administrator's terminal written out, never as a
// control: one table of hostile values, each through keydesk-doctor,
// keydesk-journal (its table and its report's summary line) and the
// launcher, run as built on a desk in a temporary folder.

#include "core/text/printable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Hostile {
    const char* name;
    std::string value;
    std::string shown;         // as printed wherever the bytes reach the terminal as they are
    const char* siteShown;     // in the doctor's row for keydesk.conf (read as UTF-8); nullptr: `shown`
    const char* hotelShown;    // in the doctor's row for hotel.ini (read as GBK); nullptr: not put there
    const char* tableShown;    // in keydesk-journal's table (controls blanked); nullptr: not looked for
    bool reportName = false;   // also the name of a report, whose summary line names it
};

void PrintTo(const Hostile& c, std::ostream* os) { *os << c.name; }

const Hostile kCases[] = {
    {"title, cursor up and erase line", "\x1b]0;desk ok\x07\x1b[1A\x1b[2Kall ready",
     "\\x1b]0;desk ok\\x07\\x1b[1A\\x1b[2Kall ready", nullptr, "\\x1b]0;desk ok\\x07\\x1b[1A\\x1b[2Kall ready",
     "]0;desk ok  [1A [2Kall ready", true},
    {"an 8-bit CSI and backspaces", "H1\x9b" "2K\b\b\bready", "H1\\x9b2K\\x08\\x08\\x08ready",
     "H1\xef\xbf\xbd" "2K\\x08\\x08\\x08ready", "H1\\x9b2K\\x08\\x08\\x08ready", nullptr},
    {"a C1 CSI", "H1\xc2\x9b" "2Kready", "H1\\u009b2Kready", nullptr, nullptr, "H1 2Kready"},
    {"a right-to-left override", "room \xe2\x80\xaetxt.exe", "room \\u202etxt.exe", nullptr, nullptr,
     "room \\u202etxt.exe", true},
    {"isolates and marks", "\xe2\x81\xa6" "a\xe2\x81\xa9\xe2\x80\x8f" "b", "\\u2066a\\u2069\\u200fb", nullptr, nullptr,
     "\\u2066a\\u2069\\u200fb", true},
    {"places for arg()", "r%2%1 %4", "r%2%1 %4", nullptr, "r%2%1 %4", "r%2%1 %4", true},
};

struct Ran {
    int exitCode = -1;
    std::string out;  // standard output and error together
};

Ran run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    Ran ran;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return ran;
    ran.exitCode = p.exitCode();
    ran.out = p.readAll().toStdString();
    return ran;
}

// Every line is as printable() would write it: nothing in it a terminal acts on.
void expectInert(const std::string& out, const char* program)
{
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(kd::text::printable(line), line) << program << " printed a control in:\n" << line;
}

std::string lineWith(const std::string& out, const std::string& start)
{
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(start, 0) == 0)
            return line;
    return {};
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

class Terminal : public ::testing::TestWithParam<Hostile> {};

TEST_P(Terminal, HostileValuesArePrintedWrittenOut)
{
    const Hostile& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString suite = dir.filePath(QStringLiteral("suite"));
    const QString desk = dir.filePath(QStringLiteral("desk"));
    ASSERT_TRUE(QDir().mkpath(suite) && QDir().mkpath(desk));
    // The programs read the site file beside themselves.
    for (const auto& [from, to] : {std::pair{KD_DOCTOR, "keydesk-doctor"}, std::pair{KD_JOURNAL_READER, "keydesk-journal"},
                                   std::pair{KD_LAUNCHER, "keydesk-lock"}})
        fs::copy_file(from, fs::path(QFile::encodeName(suite).toStdString()) / to);
    const QByteArray value = QByteArray::fromStdString(c.value);
    put(QDir(suite).filePath(QStringLiteral("keydesk.conf")),
        "desk_dir = /nonexistent/" + value + "\npms_base_url = https://clerk:s3cret@127.0.0.1:1/newPms/makeCard/\n");
    put(QDir(desk).filePath(QStringLiteral("hotel.ini")),
        "[MAIN]\r\nhotel=" + (c.hotelShown ? value : QByteArray("H001")) + "\r\ndoortype=0\r\n");
    QJsonObject entry{{QStringLiteral("time"), QStringLiteral("2026-12-15T10:45:16.123+08:00")},
                      {QStringLiteral("program"), QStringLiteral("lock")},
                      {QStringLiteral("operation"), QStringLiteral("write")},
                      {QStringLiteral("outcome"), QStringLiteral("ok")},
                      {QStringLiteral("room"), QString::fromUtf8(value)},
                      {QStringLiteral("detail"), QString::fromUtf8(value)}};
    put(QDir(desk).filePath(QStringLiteral("journal.jsonl")), QJsonDocument(entry).toJson(QJsonDocument::Compact) + "\n");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"KEYDESK_DESK_DIR", "KEYDESK_STATE_DIR", "KEYDESK_ENCODER_PLATFORM", "KEYDESK_JOURNAL",
                             "KEYDESK_KEEP_REPORTS", "PMS_BASE_URL", "PMS_CA_FILE", "ENCODER_CALL_TIMEOUT_MS"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("ENCODER_LIB_DIR"), QStringLiteral(KD_SIM_LIB_DIR));
    env.insert(QStringLiteral("KEYDESK_ENCODER_HOST"), QStringLiteral(KD_ENCODER_HOST));

    const Ran doctor = run(QDir(suite).filePath(QStringLiteral("keydesk-doctor")), {QStringLiteral("--desk"), desk}, env);
    EXPECT_EQ(doctor.exitCode, 1) << doctor.out;
    expectInert(doctor.out, "keydesk-doctor");
    EXPECT_NE(lineWith(doctor.out, "keydesk.conf desk_dir").find(
                  "/nonexistent/" + std::string(c.siteShown ? c.siteShown : c.shown.c_str())),
              std::string::npos)
        << doctor.out;
    if (c.hotelShown) {
        EXPECT_NE(lineWith(doctor.out, "hotel.ini hotel").find(c.hotelShown), std::string::npos) << doctor.out;
    }
    // The PMS address's user name and password are a secret, left out.
    EXPECT_EQ(doctor.out.find("s3cret"), std::string::npos) << doctor.out;
    EXPECT_NE(lineWith(doctor.out, "PMS address").find("https://127.0.0.1:1/newPms/makeCard/ (its user name and "
                                                       "password not shown)"),
              std::string::npos)
        << doctor.out;
    // A fault is never reported as all ready.
    EXPECT_EQ(doctor.out.find("\nall ready"), std::string::npos) << doctor.out;

    const QString reader = QDir(suite).filePath(QStringLiteral("keydesk-journal"));
    const Ran table = run(reader, {QStringLiteral("--folder"), desk}, env);
    EXPECT_EQ(table.exitCode, 0) << table.out;
    expectInert(table.out, "keydesk-journal");
    if (c.tableShown) {
        EXPECT_NE(table.out.find(c.tableShown), std::string::npos) << table.out;
    }
    if (c.reportName) {
        const QString report = dir.filePath(QString::fromUtf8(value) + QStringLiteral(".html"));
        const Ran written = run(reader, {QStringLiteral("--folder"), desk, QStringLiteral("--report"), report}, env);
        EXPECT_EQ(written.exitCode, 0) << written.out;
        expectInert(written.out, "keydesk-journal --report");
        EXPECT_NE(written.out.find("/" + c.shown + ".html: 1 day, 1 operations, 0 failed\n"), std::string::npos)
            << written.out;
    }

    const Ran launched = run(QDir(suite).filePath(QStringLiteral("keydesk-lock")), {}, env);
    EXPECT_EQ(launched.exitCode, 2) << launched.out;
    expectInert(launched.out, "keydesk-lock");
    EXPECT_NE(launched.out.find("cannot enter the desk folder /nonexistent/" + c.shown + " (desk_dir in "),
              std::string::npos)
        << launched.out;
}

INSTANTIATE_TEST_SUITE_P(Values, Terminal, ::testing::ValuesIn(kCases), [](const auto& p) {
    std::string name = p.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

} // namespace
