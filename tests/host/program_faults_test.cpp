// The four programs' windows, wired as their mains wire them but over
// libraries that crash, abort, exit, write past a buffer or hang: the clerk's
// command shows one box naming library, function and fault, the window stays
// and works, nothing reaches the PMS after the failed step, and the same
// command works once the library behaves again.

#include "tests/host/program_desks.h"

#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <fstream>
#include <memory>
#include <vector>

namespace {

using namespace kd::test;

// A hung call is ended after this; well below the libraries' 5 s sleep, well
// above what a call that behaves needs, host start included.
constexpr std::chrono::milliseconds kTimeLimit{1000};

kd::enc::HostOptions hostOptions() { return {KD_HOST, kTimeLimit}; }

} // namespace

class ProgramFaultsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::vector<kd::ui::ShownMessage> boxes_;

    void setMode(const char* mode) const
    {
        std::ofstream(dir_.filePath(QStringLiteral("mode")).toStdString(), std::ios::trunc) << mode;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // The host inherits both: the loader looks only in the misbehaving
        // folder, and the libraries read their mode from the file.
        qputenv("ENCODER_LIB_DIR", QByteArrayLiteral(KD_MISBEHAVING_DIR));
        qputenv("MISBEHAVE_FILE", dir_.filePath(QStringLiteral("mode")).toLocal8Bit());
    }
    void init()
    {
        boxes_.clear();
        kd::ui::MessageBox::setTestHook([this](const kd::ui::ShownMessage& m) { boxes_.push_back(m); });
    }
    void cleanup() { kd::ui::MessageBox::clearTestHook(); }

    void libraryFault_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("fault");

        struct Program {
            const char* name;
            const char* library;
            const char* firstCall;    // the command's first call: where it crashes or hangs
            const char* firstBuffer;  // the first call handed a buffer: where it overruns
        };
        const Program programs[] = {
            {"lock", "libLockSDK.so", "TP_Configuration", "TP_MakeGuestCardEx"},
            {"read", "libIcdll.so", "OpenPort", "ReadData"},
            {"quorel", "libLockSDK.so", "TP_Configuration", "TP_ReadGuestCard"},
            {"Torvane", "libNewICDll.so", "GetCardNo", "GetCardNo"},
        };
        struct Mode {
            const char* name;
            const char* fault;
        };
        const Mode modes[] = {
            {"crash", "异常退出（信号 11 SIGSEGV）"},
            {"abort", "异常退出（信号 6 SIGABRT）"},
            {"exit", "异常退出（退出码 0）"},
            {"overrun", "写出了缓冲区范围"},
            {"sleep", "超过 1 秒没有返回"},
            // A log line to every descriptor reaches the channel too.
            {"log-every-fd", "破坏了与宿主的通道"},
        };
        for (const Mode& m : modes)
            for (const Program& p : programs)
                QTest::addRow("%s %s", m.name, p.name)
                    << QString::fromLatin1(m.name) << QString::fromLatin1(p.name) << QString::fromLatin1(p.library)
                    << QString::fromLatin1(qstrcmp(m.name, "overrun") == 0 ? p.firstBuffer : p.firstCall)
                    << QString::fromUtf8(m.fault);
    }

    void libraryFault()
    {
        QFETCH(QString, mode);
        QFETCH(QString, program);
        QFETCH(QString, library);
        QFETCH(QString, function);
        QFETCH(QString, fault);

        setMode(mode.toLatin1().constData());
        const auto desk = makeDesk(program, hostOptions());
        desk->show();
        const auto commandEnded = [&] { return !desk->commandRunning(); };
        QVERIFY(QTest::qWaitFor([&] { return desk->startedUp(); }, 10000));
        QPushButton* command = desk->button(desk->commandButton());
        QVERIFY(command);
        if (!desk->commandRunsOnOpen())
            QTest::mouseClick(command, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor(commandEnded, 10000));

        // One box, as the window shows any error.
        QCOMPARE(boxes_.size(), std::size_t(1));
        QCOMPARE(boxes_[0].title, QStringLiteral("信息"));
        const QString text = boxes_[0].text;
        QVERIFY2(text.contains(library) && text.contains(function) && text.contains(fault), qPrintable(text));
        // A call that writes a card may have written it before it went down.
        const bool writes = function == QLatin1String("TP_MakeGuestCardEx");
        QVERIFY2(text.contains(writes ? QStringLiteral("卡片可能已经写入") : QStringLiteral("本次操作未完成")),
                 qPrintable(text));
        // Nothing went to the PMS after the failed step - but a card that may
        // be written is reported, as any written card is.
        QCOMPARE(desk->sent(), writes ? desk->sentAtStart() + QStringLiteral(" saveRoomNo(H001,0010203040506)")
                                      : desk->sentAtStart());
        // The window stays, idle and ready for the next command.
        QVERIFY(desk->window().isVisible());
        QVERIFY(command->isEnabled());
        QVERIFY(desk->result() != desk->resultWhenWorking());

        // The library behaves again: the same command, on a fresh host.
        setMode("normal");
        boxes_.clear();
        QTest::mouseClick(command, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor(commandEnded, 10000));
        QCOMPARE(desk->result(), desk->resultWhenWorking());
        QCOMPARE(desk->sent(), writes ? desk->sentWhenWorking() + QStringLiteral(" saveRoomNo(H001,0010203040506)")
                                      : desk->sentWhenWorking());
        const auto expected = desk->boxesWhenWorking();
        QCOMPARE(boxes_.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(boxes_[i].title, expected[i].title);
            QCOMPARE(boxes_[i].text, expected[i].text);
        }
    }
};

QTEST_MAIN(ProgramFaultsTest)
#include "program_faults_test.moc"
