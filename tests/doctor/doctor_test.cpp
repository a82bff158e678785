// keydesk-doctor: one table of desks broken one way each, every row with the
// line the doctor must print for it; a correct training desk run through the
// program itself (all ready, exit 0), which leaves the desk byte for byte as
// it was. Real files in a temporary folder, a real pms-sim on 127.0.0.1, the
// simulated libraries through the real loader and encoder host.

#include "core/pms/report_queue.h"
#include "tests/encoder/crafted_pe.h"
#include "doctor/checks.h"
#include "doctor/print.h"
#include "tests/support/desk_user.h"
#include "tests/support/pms_sim.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace kd::doctor;

// A desk that is ready: a training desk in a temporary folder, its site file,
// hotel.ini as a desk PC has it, the simulated libraries, the simulated PMS.
struct Fixture {
    QTemporaryDir dir;
    Desk desk;
    kd::pms::Config pms;
    kd::enc::HostOptions encoders;
    QString libraries = QStringLiteral(KD_SIM_LIB_DIR);

    explicit Fixture(const kd::test::PmsSim& sim)
    {
        // Open to the desk user the clerk's rows run as.
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        QDir(dir.path()).mkpath(QStringLiteral("desk"));
        write(QStringLiteral("desk/hotel.ini"), "[MAIN]\r\nhotel=H001\r\ndoortype=0\r\n");
        write(QStringLiteral("keydesk.conf"), "pms_timeout_ms = 15000\njournal = yes\n");
        desk.siteFiles = {path(QStringLiteral("keydesk.conf"))};
        desk.siteFile = path(QStringLiteral("keydesk.conf"));
        desk.folder = desk.stateFolder = path(QStringLiteral("desk"));
        desk.folderFrom = QStringLiteral("the test");
        desk.training = true;
        pms = sim.config();
    }

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QByteArray local(const QString& name) const { return QFile::encodeName(path(name)); }
    void write(const QString& name, const QByteArray& text) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    void chmod(const QString& name, mode_t mode) const { ::chmod(local(name).constData(), mode); }
    // The simulated libraries copied into `folder`, mode 0755.
    void copyLibraries(const QString& folder)
    {
        QDir(dir.path()).mkpath(folder);
        ::chmod(local(folder).constData(), 0755);
        for (const char* name : {"libLockSDK.so", "libIcdll.so", "libNewICDll.so"})
            fs::copy_file(fs::path(KD_SIM_LIB_DIR) / name, fs::path(local(folder).constData()) / name);
        libraries = path(folder);
    }
};

enum class Part { Site, Desk, Pms, Encoders, Records };
enum class Needs { Nothing, Clerk /* as another user when root */, Root };

struct Case {
    const char* name;
    Part part;
    std::function<void(Fixture&)> breakIt;
    // The line it must print: the item, its state and a piece of the detail.
    const char* item;
    State state;
    const char* detail;
    Needs needs = Needs::Nothing;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

Rows run(Part part, const Fixture& f)
{
    switch (part) {
    case Part::Site: return checkSiteFile(f.desk);
    case Part::Desk: return checkDeskFolder(f.desk);
    case Part::Pms: return checkPms(f.pms);
    case Part::Encoders: {
        ::setenv("ENCODER_LIB_DIR", QFile::encodeName(f.libraries).constData(), 1);
        Rows rows = checkEncoders(f.encoders);
        ::unsetenv("ENCODER_LIB_DIR");
        return rows;
    }
    case Part::Records: return checkRecords(f.desk);
    }
    return {};
}

// The printed line for `item`, or empty.
std::string lineOf(const std::string& table, const std::string& item)
{
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(item + "  ", 0) == 0)
            return line;
    return {};
}

std::string stateIn(const std::string& line, const std::string& item)
{
    std::istringstream rest(line.substr(item.size()));
    std::string state;
    rest >> state;
    return state;
}

kd::enc::WindowsDesk windowsDesk(const Fixture& f, fs::path wine)
{
    kd::enc::WindowsDesk desk;
    desk.arch = kd::enc::WindowsArch::X64;
    desk.libraryFolder = f.local(QStringLiteral("dlls")).constData();
    desk.prefix = f.local(QStringLiteral("no-prefix")).constData();
    desk.hostProgram = f.local(QStringLiteral("keydesk.conf")).constData();  // any regular file will do here
    desk.wine = std::move(wine);
    desk.wineServer = "/nonexistent/wineserver";
    return desk;
}

// A Windows DLL desk whose Wine, host and prefix pass, as far as the doctor
// looks at them, with `dlls` holding a crafted LockSDK.dll that imports
// Helper.dll, which lies beside it with `helperMode`.
void windowsDllDesk(Fixture& f, mode_t helperMode)
{
    QDir(f.dir.path()).mkpath(QStringLiteral("prefix/dosdevices"));
    f.write(QStringLiteral("prefix/system.reg"), "WINE REGISTRY Version 2\n#arch=win64\n");
    ASSERT_TRUE(QFile::link(QStringLiteral("/"), f.path(QStringLiteral("prefix/dosdevices/z:"))));
    f.encoders.windows = windowsDesk(f, "/bin/true");
    f.encoders.windows->prefix = f.local(QStringLiteral("prefix")).constData();
    QDir(f.dir.path()).mkpath(QStringLiteral("dlls"));
    f.chmod(QStringLiteral("dlls"), 0755);
    kd::test::pe::writeCrafted(f.local(QStringLiteral("dlls/LockSDK.dll")).constData(), {"KERNEL32.dll", "Helper.dll"});
    kd::test::pe::writeCrafted(f.local(QStringLiteral("dlls/Helper.dll")).constData(), {});
    f.chmod(QStringLiteral("dlls/LockSDK.dll"), 0644);
    f.chmod(QStringLiteral("dlls/Helper.dll"), helperMode);
}

// libLockSDK.so that loads libTrustDep.so (and it libTrustLeaf.so) from beside
// it through $ORIGIN, in `libs`; the dependency with `depMode`.
void libraryWithDependencies(Fixture& f, mode_t depMode)
{
    f.copyLibraries(QStringLiteral("libs"));
    const fs::path libs = f.local(QStringLiteral("libs")).constData();
    fs::copy_file(fs::path(KD_TRUST_DIR) / "libTrustMain.so", libs / "libLockSDK.so",
                  fs::copy_options::overwrite_existing);
    for (const char* name : {"libTrustDep.so", "libTrustLeaf.so"})
        fs::copy_file(fs::path(KD_TRUST_DIR) / name, libs / name);
    f.chmod(QStringLiteral("libs/libTrustDep.so"), depMode);
}

constexpr uid_t kOtherUser = 4321;  // no one's: "another user"

const Case kCases[] = {
    // The site file.
    {"no site file on an installed desk", Part::Site,
     [](Fixture& f) { f.desk.siteFile.clear(); f.desk.training = false; },
     "site file", State::Warning, "none found (looked in: "},
    {"a site file the clerk cannot read", Part::Site, [](Fixture& f) { f.chmod(QStringLiteral("keydesk.conf"), 0); },
     "site file", State::Fault, "cannot be read by", Needs::Clerk},
    {"an unknown key", Part::Site, [](Fixture& f) { f.write(QStringLiteral("keydesk.conf"), "pms_base_ulr = x\n"); },
     "keydesk.conf pms_base_ulr", State::Warning, "unknown key"},
    {"a time-out that is no number", Part::Site,
     [](Fixture& f) { f.write(QStringLiteral("keydesk.conf"), "pms_timeout_ms = soon\n"); },
     "keydesk.conf pms_timeout_ms", State::Fault, "pms_timeout_ms = soon must be a whole number"},
    {"a DLL architecture that is none", Part::Site,
     [](Fixture& f) { f.write(QStringLiteral("keydesk.conf"), "windows_library_arch = arm\n"); },
     "keydesk.conf windows_library_arch", State::Fault, "must be x86"},
    {"a relative desk_dir", Part::Site, [](Fixture& f) { f.write(QStringLiteral("keydesk.conf"), "desk_dir = desk\n"); },
     "keydesk.conf desk_dir", State::Fault, "desk_dir = desk must be an absolute path"},

    // The desk folder and hotel.ini.
    {"no desk folder", Part::Desk, [](Fixture& f) { f.desk.folder = f.path(QStringLiteral("gone")); },
     "desk folder", State::Fault, "gone (the test) is not there"},
    {"a desk folder the clerk cannot write", Part::Desk, [](Fixture& f) { f.chmod(QStringLiteral("desk"), 0555); },
     "desk folder", State::Fault, "may not write it", Needs::Clerk},
    {"an installed desk folder made by hand", Part::Desk,
     [](Fixture& f) { f.desk.training = false; f.chmod(QStringLiteral("desk"), 0755); },
     "desk group", State::Fault, "mode 0755: its group is"},
    {"an installed desk folder of another group", Part::Desk,
     [](Fixture& f) {
         f.desk.training = false;
         const group* other = ::getgrnam("nogroup");
         ASSERT_NE(other, nullptr);
         ASSERT_EQ(::chown(f.local(QStringLiteral("desk")).constData(), 0, other->gr_gid), 0);
         f.chmod(QStringLiteral("desk"), 02775);
     },
     "desk group", State::Fault, "mode 2775: its group is nogroup, not keydesk", Needs::Root},
    {"no hotel.ini", Part::Desk, [](Fixture& f) { QFile::remove(f.path(QStringLiteral("desk/hotel.ini"))); },
     "hotel.ini", State::Fault, "hotel.ini is not there"},
    {"a hotel.ini the clerk cannot write", Part::Desk,
     [](Fixture& f) { f.chmod(QStringLiteral("desk/hotel.ini"), 0444); },
     "hotel.ini", State::Fault, "may not write (the modules keep the PMS's answer in it)", Needs::Clerk},
    {"no hotel id", Part::Desk,
     [](Fixture& f) { f.write(QStringLiteral("desk/hotel.ini"), "[MAIN]\r\nhotel=\r\ndoortype=0\r\n"); },
     "hotel.ini hotel", State::Fault, "[MAIN] hotel is not set"},
    {"a hotel id in GBK", Part::Desk,
     [](Fixture& f) { f.write(QStringLiteral("desk/hotel.ini"), "[main]\r\nHOTEL = \xbe\xc6\xb5\xea\r\ndoortype=3\r\n"); },
     "hotel.ini hotel", State::Ready, "酒店"},
    {"a lock type that is no number", Part::Desk,
     [](Fixture& f) { f.write(QStringLiteral("desk/hotel.ini"), "[MAIN]\nhotel=H001\ndoortype=abc\n"); },
     "hotel.ini doortype", State::Fault, "[MAIN] doortype = abc is not a whole number"},

    // The PMS.
    {"no PMS address", Part::Pms, [](Fixture& f) { f.pms.baseUrl.clear(); }, "PMS address", State::Fault, "not set"},
    {"a plain http address", Part::Pms,
     [](Fixture& f) { f.pms.baseUrl = QStringLiteral("http://127.0.0.1/newPms/makeCard/"); }, "PMS address",
     State::Fault, "is not an absolute https:// address"},
    {"a certificate file that is not there", Part::Pms,
     [](Fixture& f) { f.pms.caFile = f.path(QStringLiteral("no-ca.pem")); }, "PMS certificate", State::Fault,
     "no-ca.pem cannot be read by"},
    {"a host name that does not resolve", Part::Pms,
     [](Fixture& f) { f.pms.baseUrl = QStringLiteral("https://pms.invalid/newPms/makeCard/"); }, "PMS host name",
     State::Fault, "pms.invalid does not resolve"},
    {"nothing listening", Part::Pms,
     [](Fixture& f) { f.pms.baseUrl = QStringLiteral("https://127.0.0.1:1/newPms/makeCard/"); }, "PMS connection",
     State::Fault, "no connection to 127.0.0.1:1"},
    {"the PMS's certificate not trusted", Part::Pms, [](Fixture& f) { f.pms.caFile.clear(); }, "PMS connection",
     State::Fault, "not verified"},
    {"a PMS address with a user name and password", Part::Pms,
     [](Fixture& f) { f.pms.baseUrl.replace(QStringLiteral("https://"), QStringLiteral("https://clerk:s3cret@")); },
     "PMS address", State::Ready, "https://127.0.0.1:"},
    {"a site file's PMS address with a user name and password", Part::Site,
     [](Fixture& f) {
         f.write(QStringLiteral("keydesk.conf"), "pms_base_url = https://clerk:s3cret@pms.example/newPms/makeCard/\n");
     },
     "keydesk.conf pms_base_url", State::Ready,
     "https://pms.example/newPms/makeCard/ (its user name and password not shown)"},

    // The encoder libraries.
    {"no library where ENCODER_LIB_DIR points", Part::Encoders,
     [](Fixture& f) { f.libraries = f.path(QStringLiteral("desk")); }, "libLockSDK.so", State::Fault,
     "not found (looked in: "},
    {"a library the group may change", Part::Encoders,
     [](Fixture& f) {
         f.copyLibraries(QStringLiteral("libs"));
         f.chmod(QStringLiteral("libs/libIcdll.so"), 0775);
     },
     "libIcdll.so permissions", State::Fault, "group or others may change it"},
    {"a library owned by another user", Part::Encoders,
     [](Fixture& f) {
         f.copyLibraries(QStringLiteral("libs"));
         ASSERT_EQ(::chown(f.local(QStringLiteral("libs/libIcdll.so")).constData(), kOtherUser, kOtherUser), 0);
     },
     "libIcdll.so permissions", State::Fault, "is owned by uid 4321, not by root or", Needs::Root},
    {"a library's dependency beside it writable by others", Part::Encoders,
     [](Fixture& f) { libraryWithDependencies(f, 0666); }, "libLockSDK.so permissions", State::Fault,
     "libTrustDep.so, which libLockSDK.so loads from beside it, is not trusted"},
    {"a library with safe dependencies beside it", Part::Encoders,
     [](Fixture& f) { libraryWithDependencies(f, 0644); }, "libLockSDK.so permissions", State::Ready,
     "and what it loads from beside it (libTrustDep.so, libTrustLeaf.so)"},
    {"a DLL beside LockSDK.dll writable by others", Part::Encoders, [](Fixture& f) { windowsDllDesk(f, 0666); },
     "LockSDK.dll permissions", State::Fault, "Helper.dll, which LockSDK.dll loads from beside it, is not trusted"},
    {"a LockSDK.dll and its folder owned by another user", Part::Encoders,
     [](Fixture& f) {
         windowsDllDesk(f, 0644);
         for (const char* name : {"dlls", "dlls/LockSDK.dll"})
             ASSERT_EQ(::chown(f.local(QString::fromLatin1(name)).constData(), kOtherUser, kOtherUser), 0);
     },
     "LockSDK.dll permissions", State::Fault, "LockSDK.dll is owned by uid 4321", Needs::Root},
    {"a library without one of its functions", Part::Encoders,
     [](Fixture& f) { f.libraries = QStringLiteral(KD_HOSTILE_LIB_DIR); }, "libLockSDK.so exports", State::Fault,
     "lacks "},
    {"a Windows DLL desk without Wine", Part::Encoders,
     [](Fixture& f) { f.encoders.windows = windowsDesk(f, "/nonexistent/wine64"); }, "Wine", State::Fault,
     "/nonexistent/wine64 is not installed"},
    {"a Windows DLL desk without the clerk's prefix", Part::Encoders,
     [](Fixture& f) { f.encoders.windows = windowsDesk(f, "/bin/true"); }, "Wine prefix", State::Fault,
     "no-prefix cannot be used"},

    {"a COM port the clerk's prefix does not map", Part::Encoders,
     [](Fixture& f) {
         // A prefix as Wine leaves it, as far as the programs look at it.
         QDir(f.dir.path()).mkpath(QStringLiteral("prefix/dosdevices"));
         f.write(QStringLiteral("prefix/system.reg"), "WINE REGISTRY Version 2\n#arch=win64\n");
         ASSERT_TRUE(QFile::link(QStringLiteral("/"), f.path(QStringLiteral("prefix/dosdevices/z:"))));
         f.encoders.windows = windowsDesk(f, "/bin/true");
         f.encoders.windows->prefix = f.local(QStringLiteral("prefix")).constData();
         f.encoders.windows->comPorts[1] = "/dev/null";
     },
     "COM1", State::Fault, "dosdevices/com1 does not lead to /dev/null"},

    {"an encoder time limit past the clock", Part::Encoders,
     [](Fixture& f) {
         ::setenv("ENCODER_CALL_TIMEOUT_MS", "99999999999999999999", 1);
         f.encoders = kd::enc::hostOptionsFromEnvironment();
         ::unsetenv("ENCODER_CALL_TIMEOUT_MS");
     },
     "encoder time limit", State::Warning, "is not a whole number of milliseconds from 1 to 600000"},

    // The journal and the kept reports.
    {"a journal that is a link", Part::Records,
     [](Fixture& f) {
         ASSERT_TRUE(QFile::link(QStringLiteral("/etc/hostname"), f.path(QStringLiteral("desk/journal.jsonl"))));
     },
     "journal", State::Fault, "journal.jsonl is refused"},
    {"a state folder the clerk cannot write", Part::Records, [](Fixture& f) { f.chmod(QStringLiteral("desk"), 0555); },
     "state folder", State::Fault, "may not write it", Needs::Clerk},
    {"a report waiting for the PMS", Part::Records,
     [](Fixture& f) { ASSERT_TRUE(kd::pms::ReportQueue(f.path(QStringLiteral("desk/reports"))).add("H001", "0102")); },
     "kept reports", State::Warning, "1 waiting for the PMS"},
    {"a report the PMS refused", Part::Records,
     [](Fixture& f) {
         kd::pms::ReportQueue queue(f.path(QStringLiteral("desk/reports")));
         const auto kept = queue.add("H001", "0102");
         ASSERT_TRUE(kept);
         ASSERT_TRUE(queue.markRefused(*kept, 404));
     },
     "refused reports", State::Warning, "1 the PMS refused"},
    {"a file that is no report", Part::Records,
     [](Fixture& f) {
         QDir().mkpath(f.path(QStringLiteral("desk/reports")));
         f.write(QStringLiteral("desk/reports/0001.report"), "not a report");
     },
     "not reports", State::Warning, "1 file(s) in"},
};

class DoctorTest : public ::testing::TestWithParam<Case> {
public:
    static void SetUpTestSuite() { sim_ = std::make_unique<kd::test::PmsSim>(); }
    static void TearDownTestSuite() { sim_.reset(); }

protected:
    static std::unique_ptr<kd::test::PmsSim> sim_;
};

std::unique_ptr<kd::test::PmsSim> DoctorTest::sim_;

TEST_P(DoctorTest, NamesWhatIsBroken)
{
    const Case& c = GetParam();
    const bool root = ::geteuid() == 0;
    if (c.needs == Needs::Root && !root)
        GTEST_SKIP() << "needs root to give a file another owner or group";
    ASSERT_TRUE(sim_->isRunning()) << sim_->error().toStdString();
    Fixture f(*sim_);
    c.breakIt(f);
    if (HasFatalFailure())
        return;

    // As root, who passes every permission, a clerk's row runs as another user.
    std::string printed;
    if (c.needs == Needs::Clerk && root) {
        printed = kd::test::inChild([&] { return table(run(c.part, f)); }, {.alarmSeconds = 60, .asDeskUser = true});
    } else {
        const Rows rows = run(c.part, f);
        for (const Row& row : rows) {
            if (row.state == State::Fault || row.state == State::Warning) {
                EXPECT_FALSE(row.fix.empty()) << "a failing line says what to do: " << row.item;
            }
        }
        printed = table(rows);
    }
    const std::string line = lineOf(printed, c.item);
    ASSERT_FALSE(line.empty()) << "no line for " << c.item << " in:\n" << printed;
    EXPECT_EQ(printed.find("s3cret"), std::string::npos) << "a password in the clear:\n" << printed;
    EXPECT_EQ(stateIn(line, c.item), stateName(c.state)) << line;
    EXPECT_NE(line.find(c.detail), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Desks, DoctorTest, ::testing::ValuesIn(kCases), [](const auto& row) {
    std::string name = row.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// Every file under `folder`: its mode and bytes, for a before-and-after.
std::map<QString, QByteArray> snapshot(const QString& folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = it.next();
        struct stat st {};
        ::lstat(QFile::encodeName(name).constData(), &st);
        QByteArray entry = QByteArray::number(st.st_mode, 8) + ' ' + QByteArray::number(st.st_size) + ' '
                           + QByteArray::number(static_cast<qlonglong>(st.st_mtim.tv_sec)) + '.'
                           + QByteArray::number(static_cast<qlonglong>(st.st_mtim.tv_nsec)) + '\n';
        QFile f(name);
        if (S_ISREG(st.st_mode) && f.open(QIODevice::ReadOnly))
            entry += f.readAll();
        files[name] = entry;
    }
    return files;
}

// The program itself on a training desk that is ready, as keydesk-training
// starts the programs: it says all is ready, exits 0, and leaves the desk as
// it was - a journal, a kept report and a file that is no report included.
TEST(DoctorProgram, ReadyTrainingDeskAllReadyAndUntouched)
{
    kd::test::PmsSim sim;
    ASSERT_TRUE(sim.isRunning()) << sim.error().toStdString();
    QTemporaryDir dir;
    const QString desk = QDir(dir.path()).filePath(QStringLiteral("desk"));
    ASSERT_TRUE(QDir().mkpath(desk));
    {
        QFile ini(QDir(desk).filePath(QStringLiteral("hotel.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[MAIN]\r\nhotel=H001\r\ndoortype=0\r\nDATEMAN=OK\r\n");
        QFile journal(QDir(desk).filePath(QStringLiteral("journal.jsonl")));
        ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
        journal.write("{\"time\":\"2026-12-15T10:45:16.123+08:00\",\"program\":\"lock\"}\n");
    }
    ASSERT_TRUE(QDir().mkpath(QDir(desk).filePath(QStringLiteral("reports"))));
    const std::map<QString, QByteArray> before = snapshot(desk);

    QProcess doctor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"KEYDESK_DESK_DIR", "KEYDESK_STATE_DIR", "KEYDESK_ENCODER_PLATFORM", "KEYDESK_JOURNAL",
                             "KEYDESK_KEEP_REPORTS", "KEYDESK_ENCODER_HOST"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("ENCODER_LIB_DIR"), QStringLiteral(KD_SIM_LIB_DIR));
    env.insert(QStringLiteral("PMS_BASE_URL"), sim.baseUrl());
    env.insert(QStringLiteral("PMS_CA_FILE"), sim.caFile());
    doctor.setProcessEnvironment(env);
    doctor.setWorkingDirectory(desk);
    doctor.start(QStringLiteral(KD_DOCTOR), {});
    ASSERT_TRUE(doctor.waitForFinished(120000));
    const QString out = QString::fromUtf8(doctor.readAllStandardOutput());
    EXPECT_EQ(doctor.exitCode(), 0) << out.toStdString() << doctor.readAllStandardError().toStdString();
    EXPECT_TRUE(out.endsWith(QStringLiteral("\nall ready\n"))) << out.toStdString();
    for (const char* item : {"site file", "desk folder", "hotel.ini hotel", "PMS connection", "libLockSDK.so exports",
                             "libIcdll.so exports", "libNewICDll.so exports", "journal", "kept reports"})
        EXPECT_EQ(stateIn(lineOf(out.toStdString(), item), item), "ready") << item << "\n" << out.toStdString();
    EXPECT_EQ(snapshot(desk), before);
    EXPECT_TRUE(sim.requests().empty()) << "the doctor sent a request to the PMS";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
