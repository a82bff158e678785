// The maker's Windows DLL on a Linux desk: the four programs' windows over
// the encoder host's Windows build under Wine, against the Windows builds of
// the simulated libraries, give what they give against the Linux ones - one
// card's way through lock, quorel, read and Torvane on one virtual desk,
// compared step by step. And each way the bridge can fail ends in one box
// "信息" that names the cause and what the administrator does.
//
// The Windows builds come from scripts/bridge-test.sh (after the cross
// builds): KEYDESK_BRIDGE_X64 / KEYDESK_BRIDGE_X86 name their build folders,
// KEYDESK_BRIDGE_X86_SKIP why there is no 32-bit run. Without them the Wine
// rows skip and say so.

#include "core/encoder/windows_desk.h"
#include "tests/host/program_desks.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <fstream>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

using namespace kd::test;
namespace fs = std::filesystem;

namespace {

// lock's order, leaving in 2099: 2 nights, door code 0010203040506, room 1203.
const QByteArray kLaterOrder = QByteArrayLiteral("    2ABCDEFGHIJKL2099011512000010203040506") + QByteArrayLiteral("1203   ");

// Generous: a host under Wine whose server had gone starts in seconds.
constexpr std::chrono::milliseconds kTimeLimit{20000};

QString cardsim(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(KD_CARDSIM), args);
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        qWarning() << "cardsim" << args << "failed:" << p.readAllStandardError();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString fromEnv(const char* name) { return qEnvironmentVariable(name); }

kd::enc::WindowsArch archOf(const QString& row)
{
    return row == QLatin1String("x86") ? kd::enc::WindowsArch::X86 : kd::enc::WindowsArch::X64;
}

// A PE header and nothing else: enough to be told a DLL of `machine`.
void writePe(const fs::path& file, std::uint16_t machine)
{
    std::string bytes(0x80, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[0x3c] = 0x40;
    bytes.replace(0x40, 4, std::string("PE\0\0", 4));
    bytes[0x44] = static_cast<char>(machine & 0xff);
    bytes[0x45] = static_cast<char>(machine >> 8);
    std::ofstream(file, std::ios::binary) << bytes;
}

// What a prefix made by Wine has that the programs look at.
void fakePrefix(const fs::path& prefix, const char* arch)
{
    fs::create_directories(prefix / "dosdevices");
    std::ofstream(prefix / "system.reg") << "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch="
                                         << arch << "\n";
    fs::create_directory_symlink("/", prefix / "dosdevices/z:");
}

} // namespace

class BridgeTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::vector<kd::ui::ShownMessage> boxes_;
    std::map<QString, fs::path> prefixes_;        // arch -> a prefix Wine made
    std::map<QString, QString> unavailable_;      // arch -> why it is not run
    QStringList linuxWay_;                        // the card's way with the Linux libraries

    fs::path build(const QString& arch) const
    {
        return fromEnv(arch == QLatin1String("x86") ? "KEYDESK_BRIDGE_X86" : "KEYDESK_BRIDGE_X64").toStdString();
    }

    // The desk as a Linux desk set to the Windows library of `arch` has it.
    kd::enc::WindowsDesk windowsDesk(const QString& arch, const fs::path& libraries) const
    {
        kd::enc::WindowsDesk desk;
        desk.arch = archOf(arch);
        desk.libraryFolder = libraries;
        desk.prefix = prefixes_.count(arch) ? prefixes_.at(arch) : fs::path(dir_.filePath(QStringLiteral("none")).toStdString());
        desk.hostProgram = build(arch) / "bin/keydesk-encoder-host.exe";
        desk.wine = desk.arch == kd::enc::WindowsArch::X86 ? "/usr/lib/wine/wine" : "/usr/lib/wine/wine64";
        desk.wineServer = "/usr/lib/wine/wineserver";
        return desk;
    }

    kd::enc::HostOptions options(const QString& platform, std::chrono::milliseconds limit = kTimeLimit) const
    {
        kd::enc::HostOptions o{KD_HOST, limit};
        if (platform != QLatin1String("linux"))
            o.windows = windowsDesk(platform, build(platform) / "sim-lib");
        return o;
    }

    // Makes a prefix the way the setup command does, once per architecture.
    void prepare(const QString& arch)
    {
        if (arch == QLatin1String("x86") && !fromEnv("KEYDESK_BRIDGE_X86_SKIP").isEmpty()) {
            unavailable_[arch] = fromEnv("KEYDESK_BRIDGE_X86_SKIP");
            return;
        }
        if (build(arch).empty()) {
            unavailable_[arch] = QStringLiteral("no Windows build named (scripts/bridge-test.sh runs this with one)");
            return;
        }
        const kd::enc::WindowsDesk desk = windowsDesk(arch, {});
        // A prefix made by the setup command may be handed over; else one is made here.
        if (const QString given = fromEnv(arch == QLatin1String("x86") ? "KEYDESK_BRIDGE_PREFIX_X86" : "KEYDESK_BRIDGE_PREFIX_X64");
            !given.isEmpty()) {
            prefixes_[arch] = given.toStdString();
            if (const kd::Status usable = kd::enc::checkWine(windowsDesk(arch, {})); !usable)
                unavailable_[arch] = QString::fromStdString(usable.error().message);
            return;
        }
        const fs::path prefix = dir_.filePath(QStringLiteral("wine-") + arch).toStdString();
        QProcess boot;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WINEPREFIX"), QString::fromStdString(prefix.string()));
        env.insert(QStringLiteral("WINEARCH"), arch == QLatin1String("x86") ? QStringLiteral("win32") : QStringLiteral("win64"));
        env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
        env.remove(QStringLiteral("DISPLAY"));
        boot.setProcessEnvironment(env);
        boot.start(QString::fromStdString(desk.wine.string()), {QStringLiteral("wineboot"), QStringLiteral("--init")});
        if (!boot.waitForFinished(180000) || boot.exitCode() != 0) {
            unavailable_[arch] = QStringLiteral("Wine could not make a prefix: ") + boot.errorString();
            return;
        }
        QProcess wait;
        wait.setProcessEnvironment(env);
        wait.start(QString::fromStdString(desk.wineServer.string()), {QStringLiteral("-w")});
        wait.waitForFinished(180000);
        prefixes_[arch] = prefix;
        if (const kd::Status usable = kd::enc::checkWine(windowsDesk(arch, {})); !usable)
            unavailable_[arch] = QString::fromStdString(usable.error().message);
    }

    // Why `platform` is not run here, or empty.
    QString whyNot(const QString& platform) const
    {
        if (platform == QLatin1String("linux") || !unavailable_.count(platform))
            return {};
        return platform + QStringLiteral(": ") + unavailable_.at(platform);
    }

    // Runs the desk's command once it has started up; false when it never did.
    bool runCommand(Desk& desk)
    {
        desk.show();
        if (!QTest::qWaitFor([&] { return desk.startedUp(); }, 60000))
            return false;
        if (!desk.commandRunsOnOpen())
            QTest::mouseClick(desk.button(desk.commandButton()), Qt::LeftButton);
        return QTest::qWaitFor([&] { return !desk.commandRunning(); }, 60000);
    }

    QString boxesText() const
    {
        QStringList all;
        for (const auto& b : boxes_)
            all << b.title + QStringLiteral(": ") + b.text;
        return all.join(u'|');
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        qputenv("ENCODER_LIB_DIR", QByteArrayLiteral(KD_SIMLIB_DIR));
        prepare(QStringLiteral("x64"));
        prepare(QStringLiteral("x86"));
    }
    void cleanupTestCase()
    {
        for (const auto& [arch, prefix] : prefixes_) {
            QProcess kill;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("WINEPREFIX"), QString::fromStdString(prefix.string()));
            kill.setProcessEnvironment(env);
            kill.start(QStringLiteral("/usr/lib/wine/wineserver"), {QStringLiteral("-k")});
            kill.waitForFinished(10000);
        }
    }
    void init()
    {
        boxes_.clear();
        kd::ui::MessageBox::setTestHook([this](const kd::ui::ShownMessage& m) { boxes_.push_back(m); });
    }
    void cleanup() { kd::ui::MessageBox::clearTestHook(); }

    // One card's way, each step as the clerk sees it and as the PMS and the
    // desk see it; the Linux row runs first and is the measure.
    void sameWayAsLinux_data()
    {
        QTest::addColumn<QString>("platform");
        for (const char* p : {"linux", "x64", "x86"})
            QTest::newRow(p) << QString::fromLatin1(p);
    }
    void sameWayAsLinux()
    {
        QFETCH(QString, platform);
        if (const QString why = whyNot(platform); !why.isEmpty())
            QSKIP(qPrintable(why));
        QTemporaryDir encoder;
        QVERIFY(encoder.isValid());
        qputenv("CARD_SIM_DIR", QFile::encodeName(encoder.path()));
        cardsim({QStringLiteral("lay")});

        QStringList way;
        const auto step = [&](const QString& program, const QString& before = {}) {
            if (!before.isEmpty())
                cardsim(before.split(u'\n'));
            boxes_.clear();
            // An order that leaves in the future: the card can be written.
            const auto desk = program == QLatin1String("lock")
                                  ? std::make_unique<LockDesk>(options(platform), kLaterOrder)
                                  : makeDesk(program, options(platform));
            if (!runCommand(*desk)) {
                way << program + QStringLiteral(": never finished");
                return;
            }
            if (program == QLatin1String("Torvane")) {
                // The test tool's card number once its port is open (打开串口, then 获取卡号).
                for (const char* button : {"button1000", "button1003"}) {
                    QTest::mouseClick(desk->button(button), Qt::LeftButton);
                    static_cast<void>(QTest::qWaitFor([&] { return !desk->commandRunning(); }, 60000));
                }
            }
            way << program + QStringLiteral(": ") + desk->result() + QStringLiteral(" / PMS ") + desk->sent()
                       + QStringLiteral(" / ") + boxesText();
        };
        // The desk as cardsim shows it, less the line naming its file.
        const auto deskNow = [] {
            QStringList lines = cardsim({QStringLiteral("show")}).split(u'\n');
            lines.removeIf([](const QString& l) { return l.startsWith(QLatin1String("# desk file:")); });
            return QStringLiteral("desk: ") + lines.join(u'\n');
        };
        step(QStringLiteral("lock"));
        way << deskNow();
        step(QStringLiteral("quorel"));
        step(QStringLiteral("read"), QStringLiteral("data\n00000123456000000"));
        step(QStringLiteral("Torvane"));
        way << deskNow();

        if (platform == QLatin1String("linux")) {
            linuxWay_ = way;
            // The measure itself must be the working way.
            QVERIFY2(way[0].contains(QStringLiteral("写卡成功！")), qPrintable(way[0]));
            QVERIFY2(way[3].contains(QStringLiteral("readCard(H001,")), qPrintable(way[3]));
            // Torvane read the card's number once its port was open.
            QVERIFY2(way[4].startsWith(QStringLiteral("Torvane: 1")), qPrintable(way[4]));
            return;
        }
        if (linuxWay_.isEmpty())
            QSKIP("the Linux row did not run");
        QCOMPARE(way, linuxWay_);
    }

    // Each fault ends lock's 制卡 in one box "信息" holding these words.
    void faultSaysWhatToDo_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("words");
        const auto row = [](const char* fault, std::initializer_list<const char*> words) {
            QStringList w;
            for (const char* s : words)
                w << QString::fromUtf8(s);
            QTest::newRow(fault) << QString::fromLatin1(fault) << w;
        };
        row("wine missing", {"未找到 Wine", "apt install wine64"});
        row("32-bit half missing", {"未找到 Wine 的32 位部分", "dpkg --add-architecture i386", "wine32:i386"});
        row("no prefix", {"尚未建立", "keydesk-wine-setup"});
        row("prefix of another user", {"属于另一个用户", "keydesk-wine-setup"});
        row("prefix of the other architecture", {"win32 环境", "win64", "keydesk-wine-setup"});
        row("not a DLL", {"不是 Windows DLL", "windows_library_dir"});
        row("DLL of the other architecture", {"32 位（x86）的 DLL", "windows_library_arch 改为 x86"});
        row("no 32-bit programs", {"不能运行 32 位程序", "windows_library_arch", "x64"});
        row("bad site value", {"windows_library_arch = x32", "keydesk.conf"});
        row("missing export", {"LockSDK.dll 中找不到函数 TP_Configuration"});
        row("crash", {"LockSDK.dll 在 TP_Configuration 中异常退出（异常 0xC0000005 EXCEPTION_ACCESS_VIOLATION）",
                      "本次操作未完成"});
        row("exit", {"LockSDK.dll 在 TP_Configuration 中异常退出（退出码 7）"});
        row("overrun", {"LockSDK.dll 在 TP_MakeGuestCardEx 中写出了缓冲区范围", "卡片可能已经写入"});
        row("sleep", {"LockSDK.dll 在 TP_Configuration 中超过 2 秒没有返回"});
    }
    void faultSaysWhatToDo()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, words);
        const QString x64 = QStringLiteral("x64");
        const fs::path here = dir_.filePath(QStringLiteral("fault")).toStdString();
        fs::remove_all(here);
        fs::create_directories(here / "dll");
        // The rows that never reach Wine use a made-up prefix and DLL.
        fakePrefix(here / "wine-x64", "win64");
        writePe(here / "dll/LockSDK.dll", 0x8664);

        kd::enc::HostOptions o = options(x64, std::chrono::milliseconds(2000));
        o.windows->prefix = here / "wine-x64";
        o.windows->libraryFolder = here / "dll";
        o.windows->hostProgram = here / "keydesk-encoder-host.exe";
        std::ofstream(o.windows->hostProgram) << "a host";
        // Never Wine itself on a made-up prefix: a stand-in that ends at once.
        o.windows->wine = here / "wine64";
        std::ofstream(o.windows->wine) << "#!/bin/sh\nexit 1\n";
        fs::permissions(o.windows->wine, fs::perms::owner_all);
        o.windows->wineServer = "/bin/true";
        const bool realWine = fault == QLatin1String("missing export") || fault == QLatin1String("crash")
                              || fault == QLatin1String("exit") || fault == QLatin1String("overrun")
                              || fault == QLatin1String("sleep");
        if (realWine) {
            if (const QString why = whyNot(x64); !why.isEmpty())
                QSKIP(qPrintable(why));
            o.windows = windowsDesk(x64, here / "dll");
            const fs::path lib = build(x64) / "test-lib";
            const fs::path from = fault == QLatin1String("missing export") ? lib / "dependent/Helper.dll"
                                                                           : lib / "faulty/LockSDK.dll";
            fs::copy_file(from, here / "dll/LockSDK.dll", fs::copy_options::overwrite_existing);
            const fs::path mode = here / "mode";
            std::ofstream(mode) << (fault == QLatin1String("exit") ? "exit" : fault.toStdString());
            qputenv("MISBEHAVE_FILE", QByteArray::fromStdString(kd::enc::windowsPath(mode)));
        }
        if (fault == QLatin1String("wine missing"))
            o.windows->wine = here / "no-wine/wine64";
        if (fault == QLatin1String("32-bit half missing")) {
            o.windows->arch = kd::enc::WindowsArch::X86;
            writePe(here / "dll/LockSDK.dll", 0x014c);
            o.windows->wine = here / "no-wine/wine";
        }
        if (fault == QLatin1String("no prefix"))
            o.windows->prefix = here / "never-made";
        if (fault == QLatin1String("prefix of another user")) {
            // Root owns /; anyone else owns what they make.
            if (::geteuid() == 0)
                QVERIFY(::chown(o.windows->prefix.c_str(), 65534, 65534) == 0);
            else
                o.windows->prefix = "/";
        }
        if (fault == QLatin1String("prefix of the other architecture")) {
            fs::remove_all(o.windows->prefix);
            fakePrefix(o.windows->prefix, "win32");
        }
        if (fault == QLatin1String("not a DLL"))
            std::ofstream(here / "dll/LockSDK.dll", std::ios::trunc) << "MZ, but no more";
        if (fault == QLatin1String("DLL of the other architecture"))
            writePe(here / "dll/LockSDK.dll", 0x014c);
        if (fault == QLatin1String("no 32-bit programs")) {
            // What a kernel without 32-bit support does with Wine's 32-bit
            // loader: the system cannot run a program of that kind.
            o.windows->arch = kd::enc::WindowsArch::X86;
            fs::remove_all(o.windows->prefix);
            fakePrefix(o.windows->prefix, "win32");
            writePe(here / "dll/LockSDK.dll", 0x014c);
            o.windows->wine = here / "wine";
            std::ofstream(o.windows->wine) << "\x7f" << "ELF of another kind";
            fs::permissions(o.windows->wine, fs::perms::owner_all);
        }
        if (fault == QLatin1String("bad site value")) {
            const auto desk = kd::enc::windowsDeskFrom({{"encoder_platform", "windows"},
                                                        {"windows_library_dir", "/srv/dll"},
                                                        {"windows_library_arch", "x32"}});
            QVERIFY(!desk);
            o.windows.reset();
            o.deskProblem = desk.error();
        }

        const auto desk = makeDesk(QStringLiteral("lock"), std::move(o));
        QVERIFY(runCommand(*desk));
        QCOMPARE(boxes_.size(), std::size_t(1));
        QCOMPARE(boxes_[0].title, QStringLiteral("信息"));
        for (const QString& w : words)
            QVERIFY2(boxes_[0].text.contains(w), qPrintable(boxes_[0].text));
        // Nothing goes to the PMS after a failed step - but a card that may
        // be written (the write went down) is reported, as any written card is.
        const bool mayBeWritten = fault == QLatin1String("overrun");
        QCOMPARE(desk->sent(), mayBeWritten ? desk->sentAtStart() + QStringLiteral(" saveRoomNo(H001,0010203040506)")
                                            : desk->sentAtStart());
        qunsetenv("MISBEHAVE_FILE");
    }
};

QTEST_MAIN(BridgeTest)
#include "bridge_test.moc"
