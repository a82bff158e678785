// The four programs' windows, wired as their mains wire them but over
// libraries that crash, abort, exit, write past a buffer or hang: the clerk's
// command shows one box naming library, function and fault, the window stays
// and works, nothing reaches the PMS after the failed step, and the same
// command works once the library behaves again.

#include "core/app/application.h"
#include "core/encoder/host_caller.h"
#include "core/encoder/jobs.h"
#include "lock/early_door_card.h"
#include "lock/lock_window.h"
#include "quorel/quorel_window.h"
#include "read/read_window.h"
#include "tests/fakes/fakes.h"
#include "torvane/torvane_window.h"
#include "ui/data_form_view.h"
#include "ui/messagebox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <fstream>
#include <memory>
#include <vector>

using kd::fakes::FakePms;
using kd::fakes::FakeSettings;

namespace {

// A hung call is ended after this; well below the libraries' 5 s sleep, well
// above what a call that behaves needs, host start included.
constexpr std::chrono::milliseconds kTimeLimit{1000};

const QByteArray kHotel = QByteArrayLiteral("H001");
// A getDoorCard answer: 2 nights, filler, leaving 15 March 2024 at 12:00,
// door code 0010203040506, room 1203.
const QByteArray kOrder = QByteArrayLiteral("    2") + QByteArrayLiteral("ABCDEFGHIJKL") +
                          QByteArrayLiteral("202403151200") + QByteArrayLiteral("0010203040506") +
                          QByteArrayLiteral("1203   ");

kd::enc::HostOptions hostOptions() { return {KD_HOST, kTimeLimit}; }

QString describe(const std::vector<kd::pms::Request>& requests)
{
    QStringList all;
    for (const auto& r : requests) {
        const QString name = QString::fromLatin1(kd::pms::nameOf(r.call));
        QStringList values{QString::fromLatin1(r.hotel)};
        if (kd::pms::isReport(r.call))
            values << QString::fromLatin1(r.door);
        all << name + u'(' + values.join(u',') + u')';
    }
    return all.join(u' ');
}

// One program as its main builds it: the library through the encoder host,
// fakes where the window takes settings or the PMS. Commands run on the
// window's command thread; what they did is looked at once none runs.
class Desk {
public:
    virtual ~Desk() = default;
    virtual QWidget& window() = 0;
    virtual void show() { window().show(); }
    virtual bool commandRunning() const = 0;
    // Start-up has run its course: lock shows the order, read has made its
    // own first read, quorel and Torvane have opened.
    virtual bool startedUp() = 0;
    // The clerk's command; read runs it once by itself as it opens.
    virtual const char* commandButton() const { return "cb_1"; }
    virtual bool commandRunsOnOpen() const { return false; }
    virtual QString sent() const { return {}; }
    // What the PMS has been sent once start-up is over.
    virtual QString sentAtStart() const { return {}; }
    // What the PMS has been sent once the command has worked.
    virtual QString sentWhenWorking() const { return {}; }
    // What shows the command worked, other than boxes.
    virtual QString result() = 0;
    virtual QString resultWhenWorking() const = 0;
    virtual std::vector<kd::ui::ShownMessage> boxesWhenWorking() const { return {}; }

    QPushButton* button(const char* name) { return window().findChild<QPushButton*>(QString::fromLatin1(name)); }
};

class LockDesk final : public Desk {
public:
    LockDesk()
    {
        settings_.set("MAIN", "hotel", kHotel);
        client_.answers.push_back(FakePms::ok(kOrder));
        static_cast<void>(caller_.start());
        pms_.start(desk_.hotelId());
        window_ = std::make_unique<kd::lock::LockWindow>(app_, kd::lock::IssueDesk{desk_, pms_, *encoder_, reports_,
                                                                                    noJournal_});
    }
    QWidget& window() override { return *window_; }
    bool commandRunning() const override { return window_->commandRunning(); }
    bool startedUp() override
    {
        const auto* form = window_->findChild<kd::ui::DataFormView*>(QStringLiteral("dw_1"));
        return !commandRunning() && form->shownText("roomno") == QLatin1String("1203");
    }
    QString sent() const override { return describe(client_.requests); }
    QString sentAtStart() const override { return QStringLiteral("getDoorCard(H001)"); }
    QString sentWhenWorking() const override
    {
        return QStringLiteral("getDoorCard(H001) saveRoomNo(H001,0010203040506)");
    }
    QString result() override { return window_->findChild<QLabel*>(QStringLiteral("st_1"))->text(); }
    QString resultWhenWorking() const override { return QStringLiteral("写卡成功！"); }

private:
    FakeSettings settings_;
    kd::DeskSettings desk_{settings_};
    FakePms client_;
    // main asks for the order as the program starts.
    kd::lock::EarlyDoorCard pms_{client_, [](const kd::Error& e) { kd::ui::MessageBox::error(nullptr, e); }};
    kd::journal::NoRecorder noJournal_;
    kd::lock::DirectReports reports_{pms_, noJournal_};
    kd::enc::HostCaller caller_{"LockSDK", hostOptions()};
    std::unique_ptr<kd::enc::GuestCardEncoder> encoder_ = kd::enc::makeLockSdk(caller_);
    kd::app::Application app_;
    std::unique_ptr<kd::lock::LockWindow> window_;
};

class ReadDesk final : public Desk {
public:
    ReadDesk()
    {
        settings_.set("MAIN", "hotel", kHotel);
        static_cast<void>(caller_.start());
    }
    QWidget& window() override { return window_; }
    bool commandRunning() const override { return window_.commandRunning(); }
    // The open read has ended: in a box, a report or a closed window.
    bool startedUp() override { return !commandRunning() && window_.commands().hotel() == kHotel; }
    bool commandRunsOnOpen() const override { return true; }
    QString sent() const override { return describe(pms_.requests); }
    QString sentWhenWorking() const override { return QStringLiteral("readCard(H001,123456)"); }
    QString result() override
    {
        return QStringLiteral("%1, exit status %2")
            .arg(window_.isVisible() ? QStringLiteral("open") : QStringLiteral("closed"))
            .arg(window_.exitStatus());
    }
    QString resultWhenWorking() const override { return QStringLiteral("closed, exit status 0"); }

private:
    FakeSettings settings_;
    kd::DeskSettings desk_{settings_};
    FakePms pms_;
    kd::enc::HostCaller caller_{"Icdll", hostOptions()};
    std::unique_ptr<kd::enc::IcCardReader> reader_ = kd::enc::makeIcdll(caller_);
    kd::read::ReadWindow window_{desk_, *reader_, pms_};
};

class QuorelDesk final : public Desk {
public:
    QuorelDesk()
    {
        settings_.set("MAIN", "hotel", kHotel);
        static_cast<void>(caller_.start());
    }
    QWidget& window() override { return window_; }
    bool commandRunning() const override { return window_.commandRunning(); }
    bool startedUp() override { return !commandRunning() && window_.checkForm().rowCount() == 1; }
    QString result() override
    {
        return button("cb_2")->isEnabled() ? QStringLiteral("cancel enabled") : QStringLiteral("cancel disabled");
    }
    QString resultWhenWorking() const override { return QStringLiteral("cancel enabled"); }
    std::vector<kd::ui::ShownMessage> boxesWhenWorking() const override
    {
        return {{QStringLiteral("卡片信息"),
                 QStringLiteral("卡号：C1\n房号：0012030001\n入住时间：2026-12-15 00:00:00\n"
                                "预离时间：2026-12-17 12:00:00")}};
    }

private:
    FakeSettings settings_;
    kd::DeskSettings desk_{settings_};
    kd::enc::HostCaller caller_{"LockSDK", hostOptions()};
    std::unique_ptr<kd::enc::GuestCardEncoder> encoder_ = kd::enc::makeLockSdk(caller_);
    kd::app::Application app_;
    kd::quorel::QuorelWindow window_{app_, desk_, *encoder_};
};

// The test tool's dialog; main runs it with exec(), which initialises it
// (loading the library) and shows it.
class TorvaneDesk final : public Desk {
public:
    TorvaneDesk() { static_cast<void>(caller_.start()); }
    QWidget& window() override { return window_; }
    void show() override
    {
        window_.initDialog();
        window_.show();
    }
    bool commandRunning() const override { return window_.commandRunning(); }
    bool startedUp() override { return !commandRunning(); }
    // 获取卡号: GetCardNo takes a buffer, so every fault can happen in it.
    const char* commandButton() const override { return "button1003"; }
    QString result() override { return window_.findChild<QLineEdit*>(QStringLiteral("edit1008"))->text(); }
    QString resultWhenWorking() const override { return QStringLiteral("C1"); }

private:
    kd::enc::HostCaller caller_{"NewICDll", hostOptions()};
    std::unique_ptr<kd::enc::IcTestLibrary> library_ = kd::enc::makeNewIcDll(caller_);
    kd::torvane::TorvaneWindow window_{*library_};
};

std::unique_ptr<Desk> makeDesk(const QString& program)
{
    if (program == QLatin1String("lock"))
        return std::make_unique<LockDesk>();
    if (program == QLatin1String("read"))
        return std::make_unique<ReadDesk>();
    if (program == QLatin1String("quorel"))
        return std::make_unique<QuorelDesk>();
    return std::make_unique<TorvaneDesk>();
}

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
        const auto desk = makeDesk(program);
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
        // Nothing went to the PMS after the failed step.
        QCOMPARE(desk->sent(), desk->sentAtStart());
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
        QCOMPARE(desk->sent(), desk->sentWhenWorking());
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
