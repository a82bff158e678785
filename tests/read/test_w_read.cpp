// The reading window headless: its look, its boxes' wording, and that the
// read starts by itself as the window opens and decides whether it stays.
#include "read/read_window.h"

#include "tests/fakes/fakes.h"
#include "ui/look.h"
#include "ui/messagebox.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

using kd::fakes::FakeIcCardReader;
using kd::fakes::FakePms;
using kd::fakes::FakeSettings;
using Jobs = std::vector<std::string>;

// What main hands the window, here as fakes, and the window over them.
struct Desk {
    Desk()
    {
        settings.set("MAIN", "hotel", "H001");
        reader.setResult("readData", 0, {"ABCD123456XYZ", "C1"});
    }
    FakeSettings settings;
    kd::DeskSettings desk{settings};
    FakeIcCardReader reader;
    FakePms pms;
    kd::read::ReadWindow window{desk, reader, pms};

    QPushButton* button(const char* name) { return window.findChild<QPushButton*>(QString::fromLatin1(name)); }
    // Commands run on the window's command thread: a test looks once it is idle.
    bool idle()
    {
        return QTest::qWaitFor([this] { return !window.commandRunning(); });
    }
    // Holds the named encoder job or PMS request ("readCard") until `hold`
    // is released.
    void holdCall(kd::fakes::Hold& hold, const std::string& call)
    {
        reader.onJob = [&hold, call](const std::string& job) {
            if (job == call)
                hold.pass();
        };
        pms.onRequest = [&hold, call](kd::pms::Call made) {
            if (made == kd::pms::Call::ReadCard && call == "readCard")
                hold.pass();
        };
    }
};

using Arrange = std::function<void(Desk&)>;
Q_DECLARE_METATYPE(Arrange)

class ReadWindowTest : public QObject {
    Q_OBJECT

    std::vector<kd::ui::ShownMessage> shown;

private slots:
    void init()
    {
        shown.clear();
        kd::ui::MessageBox::setTestHook([this](const kd::ui::ShownMessage& m) { shown.push_back(m); });
    }
    void cleanup() { kd::ui::MessageBox::clearTestHook(); }

    void looksAsDesigned()
    {
        Desk d;
        QWidget* w = &d.window;
        QCOMPARE(w->objectName(), QStringLiteral("w_read"));
        QCOMPARE(w->windowTitle(), QStringLiteral("读卡"));
        // The designed size is the outer one, frame included.
        QVERIFY(w->width() < kd::ui::unitsToPixelsX(2510));
        QVERIFY(w->height() < kd::ui::unitsToPixelsY(1152));
        QVERIFY(w->width() > kd::ui::unitsToPixelsX(2510) * 9 / 10);
        QCOMPARE(w->palette().color(QPalette::Window), kd::ui::windowBackground());
        QVERIFY(!w->windowIcon().isNull());

        QStringList order;
        for (QObject* c : w->children())
            if (c->isWidgetType())
                order << c->objectName();
        // The designed controls in their order; the line that says what the
        // window waits for is ours.
        order.removeAll(QStringLiteral("st_waiting"));
        QCOMPARE(order, (QStringList{QStringLiteral("st_1"), QStringLiteral("dw_1"), QStringLiteral("cb_3"),
                                     QStringLiteral("cb_2"), QStringLiteral("cb_1")}));

        // Nothing may run before the window is up: no reads while it is built.
        QVERIFY(d.reader.calls.empty());

        auto* st1 = w->findChild<QLabel*>(QStringLiteral("st_1"));
        QVERIFY(st1);
        QVERIFY(st1->text().isEmpty());
        QCOMPARE(st1->font().pointSize(), 16);
        QCOMPARE(st1->font().families().value(0), QStringLiteral("Arial"));
        QCOMPARE(st1->geometry(), kd::ui::unitsRect(535, 336, 1289, 124));

        struct Expected {
            const char* name;
            QString caption;
            QRect rect;
            bool visible, enabled;
        };
        const Expected buttons[] = {
            {"cb_1", QStringLiteral("读卡(&D)"), kd::ui::unitsRect(704, 520, 457, 164), true, true},
            {"cb_3", QStringLiteral("关闭(&E)"), kd::ui::unitsRect(1527, 512, 457, 164), true, true},
            {"cb_2", QStringLiteral("注销(&Z)"), kd::ui::unitsRect(1024, 512, 457, 164), false, false},
        };
        // Looked at before the read that follows the first show has run.
        w->show();
        for (const Expected& e : buttons) {
            QPushButton* b = d.button(e.name);
            QVERIFY2(b, e.name);
            QCOMPARE(b->text(), e.caption);
            QCOMPARE(b->geometry(), e.rect);
            QCOMPARE(b->isVisible(), e.visible);
            QCOMPARE(b->isEnabled(), e.enabled);
            QCOMPARE(b->font().pointSize(), 12);
            QCOMPARE(b->font().families().value(0), QStringLiteral("Arial"));
        }
        auto* dw1 = w->findChild<QWidget*>(QStringLiteral("dw_1"));
        QVERIFY(dw1 && !dw1->isVisible());
        QCOMPARE(dw1->property("dataObject").toString(), QStringLiteral("dw_iclock_card_check"));
        QCOMPARE(d.window.checkForm().rowCount(), 0);
        QVERIFY(st1->isVisible());
    }

    void readsTheCardAndClosesByItselfOnOpen()
    {
        Desk d;
        d.window.show();
        QTRY_VERIFY(d.window.isHidden());
        QCOMPARE(d.window.commands().hotel(), QByteArray("H001"));
        QCOMPARE(d.pms.requests.size(), size_t(1));
        QCOMPARE(d.pms.requests[0].door, QByteArray("123456"));
        QVERIFY(shown.empty());
        QCOMPARE(d.window.exitStatus(), 0);
    }

    // Every box the window shows, worded once here; each leaves the window up
    // and the module's status at 1.
    void boxes_data()
    {
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");

        QTest::newRow("port not opened") << Arrange([](Desk& d) { d.reader.setResult("openPort", 5); })
                                         << QStringLiteral("5") << QStringLiteral("打开串口出错！");
        QTest::newRow("library missing")
            << Arrange([](Desk& d) { d.reader.setError("openPort", "无法加载编码器库 libIcdll.so"); })
            << QStringLiteral("信息") << QStringLiteral("无法加载编码器库 libIcdll.so");
        QTest::newRow("report refused")
            << Arrange([](Desk& d) { d.pms.answers.push_back(FakePms::failed("PMS 服务器 pms.example 返回错误 500")); })
            << QStringLiteral("信息") << QStringLiteral("PMS 服务器 pms.example 返回错误 500\n门号没有报告给 PMS。请按“读卡”再试，或按“关闭”结束。");
    }

    void boxes()
    {
        QFETCH(Arrange, arrange);
        QFETCH(QString, title);
        QFETCH(QString, text);
        Desk d;
        arrange(d);
        d.window.show();
        QTRY_COMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].title, title);
        QCOMPARE(shown[0].text, text);
        QVERIFY(d.window.isVisible());
        QCOMPARE(d.window.exitStatus(), 1);
    }

    void failedPortKeepsTheWindowAndTheButtonRetries()
    {
        Desk d;
        d.reader.script("openPort", {5, {}, {}});
        d.window.show();
        QTRY_COMPARE(shown.size(), size_t(1));
        QVERIFY(d.idle());
        QCOMPARE(d.reader.jobs(), Jobs{"openPort"});

        // Alt+D is the read button's accelerator; this time the port opens.
        QTest::keyClick(&d.window, Qt::Key_D, Qt::AltModifier);
        QTRY_VERIFY(d.window.isHidden());
        QCOMPARE(d.pms.requests.size(), size_t(1));
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(d.window.exitStatus(), 0);
    }

    void closeButtonClosesWithoutReading()
    {
        Desk d;
        d.reader.setResult("readData", 1);
        d.window.show();
        // The read is posted as the window first shows: let it start, then end.
        QCoreApplication::sendPostedEvents();
        QVERIFY(d.idle());
        QCOMPARE(d.reader.jobs(), (Jobs{"openPort", "readData"}));
        QVERIFY(d.window.isVisible());
        QTest::mouseClick(d.button("cb_3"), Qt::LeftButton);
        QVERIFY(d.window.isHidden());
        QCOMPARE(d.reader.calls.size(), size_t(2));
        QVERIFY(d.pms.requests.empty());
        QCOMPARE(d.window.exitStatus(), 1);
    }

    // A press before start-up has run would read with no hotel id and skip
    // start-up's own read: it is dropped, and start-up reads once with the id.
    void pressBeforeStartUpIsDropped()
    {
        Desk d;
        d.window.show();
        d.button("cb_1")->click();
        QTest::mouseClick(d.button("cb_1"), Qt::LeftButton);
        QVERIFY(d.window.commandRunning());
        QTRY_VERIFY(d.window.isHidden());
        QCOMPARE(d.reader.jobs(), (Jobs{"openPort", "readData", "closePort"}));
        QCOMPARE(d.pms.requests.size(), size_t(1));
        QCOMPARE(d.pms.requests[0].hotel, QByteArray("H001"));
        QCOMPARE(d.window.exitStatus(), 0);
    }

    // A slow read or report changes nothing the clerk sees but the wait: the
    // steps keep their order, a box comes at its step, the window closes only
    // after the report. Meanwhile the window says what it waits for, 读卡 is
    // disabled (the card is read once) and 关闭 closes once the step ends.
    void slowCallsKeepTheStepsAndTheirEnd_data()
    {
        QTest::addColumn<QString>("slow");  // the encoder job or PMS request that takes its time
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<QStringList>("boxes");  // "title|text"
        QTest::addColumn<bool>("close");  // 关闭 pressed while it waits
        QTest::addColumn<bool>("closed");

        const Arrange asIs = [](Desk&) {};
        const Arrange refused = [](Desk& d) {
            d.pms.answers.push_back(FakePms::failed("PMS 服务器 pms.example 返回错误 500"));
        };
        const QStringList refusal{QStringLiteral("信息|PMS 服务器 pms.example 返回错误 500\n门号没有报告给 PMS。请按“读卡”再试，或按“关闭”结束。")};
        QTest::newRow("slow readData") << QStringLiteral("readData") << asIs << QStringList() << false << true;
        QTest::newRow("slow readCard") << QStringLiteral("readCard") << asIs << QStringList() << false << true;
        QTest::newRow("slow readCard that is refused") << QStringLiteral("readCard") << refused << refusal << false
                                                       << false;
        QTest::newRow("slow readCard that is refused, 关闭 pressed")
            << QStringLiteral("readCard") << refused << refusal << true << true;
    }
    void slowCallsKeepTheStepsAndTheirEnd()
    {
        QFETCH(QString, slow);
        QFETCH(Arrange, arrange);
        QFETCH(QStringList, boxes);
        QFETCH(bool, close);
        QFETCH(bool, closed);
        Desk d;
        arrange(d);
        kd::fakes::Hold hold;
        d.holdCall(hold, slow.toStdString());
        d.window.show();
        QVERIFY(QTest::qWaitFor([&hold] { return hold.holding(); }));
        QVERIFY(d.window.commandRunning());

        // The window thread is free: a timer fires, a repaint arrives.
        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* e) override
            {
                paints += e->type() == QEvent::Paint;
                return false;
            }
        } counter;
        d.window.installEventFilter(&counter);
        bool fired = false;
        QTimer::singleShot(0, this, [&fired] { fired = true; });
        d.window.update();
        QVERIFY(QTest::qWaitFor([&] { return fired && counter.paints > 0; }));
        d.window.removeEventFilter(&counter);

        // It says whether it waits for the card or the PMS; 读卡 takes
        // nothing, clicked or by key; 关闭 waits for the step.
        QTRY_COMPARE(d.window.findChild<QLabel*>(QStringLiteral("st_waiting"))->text(),
                     slow == QStringLiteral("readData") ? QStringLiteral("正在读卡…")
                                                        : QStringLiteral("已读卡，正在向 PMS 报告门号…"));
        d.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d.window));
        QVERIFY(!d.button("cb_1")->isEnabled());
        QVERIFY(d.button("cb_3")->isEnabled());
        QTest::mouseClick(d.button("cb_1"), Qt::LeftButton);
        QTest::keyClick(&d.window, Qt::Key_D, Qt::AltModifier);
        QVERIFY(!d.button("cb_1")->isDown());
        if (close)
            QTest::mouseClick(d.button("cb_3"), Qt::LeftButton);
        QVERIFY(d.window.isVisible());
        QVERIFY(shown.empty());

        hold.release();
        QVERIFY(d.idle());
        QVERIFY(!hold.expired());
        QStringList texts;
        for (const auto& m : shown)
            texts << m.title + u'|' + m.text;
        QCOMPARE(texts, boxes);
        QCOMPARE(d.reader.jobs(), (Jobs{"openPort", "readData", "closePort"}));
        QCOMPARE(d.pms.requests, (std::vector<kd::pms::Request>{
                                     {kd::pms::Call::ReadCard, QByteArray("H001"), QByteArray("123456")}}));
        QCOMPARE(d.window.isHidden(), closed);
        QCOMPARE(d.window.exitStatus(), boxes.isEmpty() ? 0 : 1);
        if (!closed) {
            QCOMPARE(d.window.findChild<QLabel*>(QStringLiteral("st_waiting"))->text(), QString());
            QVERIFY(d.button("cb_1")->isEnabled());
        }
    }

    // Closing the window while the card is read waits for the command: the
    // card is reported, or its box shown, and then the window closes.
    void closingDuringASlowReadWaitsForItsEnd_data()
    {
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<int>("boxes");
        QTest::addColumn<int>("exitStatus");
        QTest::newRow("reported") << Arrange([](Desk&) {}) << 0 << 0;
        QTest::newRow("report refused")
            << Arrange([](Desk& d) { d.pms.answers.push_back(FakePms::failed("PMS 服务器 pms.example 返回错误 500")); })
            << 1 << 1;
    }
    void closingDuringASlowReadWaitsForItsEnd()
    {
        QFETCH(Arrange, arrange);
        QFETCH(int, boxes);
        QFETCH(int, exitStatus);
        Desk d;
        arrange(d);
        kd::fakes::Hold hold;
        d.holdCall(hold, "readData");
        // Each box finds the window still open.
        bool openAtEveryBox = true;
        kd::ui::MessageBox::setTestHook([&](const kd::ui::ShownMessage& m) {
            shown.push_back(m);
            openAtEveryBox = openAtEveryBox && d.window.isVisible();
        });
        d.window.show();
        QVERIFY(QTest::qWaitFor([&hold] { return hold.holding(); }));
        QVERIFY(!d.window.close());
        QVERIFY(d.window.isVisible());

        hold.release();
        QTRY_VERIFY(d.window.isHidden());
        QVERIFY(!d.window.commandRunning());
        QVERIFY(!hold.expired());
        QCOMPARE(d.pms.count(kd::pms::Call::ReadCard), size_t(1));
        QCOMPARE(shown.size(), size_t(boxes));
        QVERIFY(openAtEveryBox);
        QCOMPARE(d.window.exitStatus(), exitStatus);
    }
};

QTEST_MAIN(ReadWindowTest)
#include "test_w_read.moc"
