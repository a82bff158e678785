// The check window itself, headless, over fake settings and encoder: its
// look, its boxes' wording, and which key or button runs which command.
#include "quorel/quorel_window.h"

#include "core/text/text.h"
#include "tests/fakes/fakes.h"
#include "ui/look.h"
#include "ui/messagebox.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

using kd::fakes::FakeGuestCardEncoder;
using kd::fakes::FakeSettings;
using Jobs = std::vector<std::string>;

using Arrange = std::function<void(FakeGuestCardEncoder&)>;
// Lets QTest keep an Arrange in a data column and QFETCH take it out again. It has to stand at
// namespace scope, ahead of the first use in boxes_data().
Q_DECLARE_METATYPE(Arrange)

class QuorelWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<kd::app::Application> app;
    // The fakes and the window are built anew by init() for each test function and each data row,
    // so no recorded job or button state carries over.
    std::unique_ptr<FakeSettings> settings;
    std::unique_ptr<kd::DeskSettings> desk;
    std::unique_ptr<FakeGuestCardEncoder> encoder;
    std::unique_ptr<kd::quorel::QuorelWindow> window;
    // Filled by the message box hook that init() installs, one entry per box, in the order shown.
    std::vector<kd::ui::ShownMessage> shown;

    QPushButton* button(const char* name) const
    {
        return window->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // Commands run on the window's command thread: a test looks once the
    // window is idle again.
    bool idle() const
    {
        // qWaitFor keeps the event loop turning while it waits, so what the command thread hands
        // to the window can arrive. It gives false on a timeout, hence the QVERIFY around each
        // call.
        return QTest::qWaitFor([this] { return !window->commandRunning(); });
    }
    void showActive()
    {
        window->show();
        // Focus and Alt accelerators work only in the active window, so the tests of Tab and Alt
        // keys depend on this and the wait after it.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // The open work is posted as the window first shows: let it start,
        // then end.
        QCoreApplication::sendPostedEvents();
        QVERIFY(idle());
        // One row in the hidden form shows that the open work really ran, and not merely that no
        // command was running yet.
        QCOMPARE(window->checkForm().rowCount(), 1);
    }

private slots:
    void init()
    {
        kd::ui::MessageBox::setTestHook([this](const kd::ui::ShownMessage& m) { shown.push_back(m); });
        shown.clear();
        app = std::make_unique<kd::app::Application>();
        settings = std::make_unique<FakeSettings>();
        encoder = std::make_unique<FakeGuestCardEncoder>();
        // Set before the window exists, as opening reads it;
        // openReadsTheHotelAndBindsTheHiddenForm expects this id.
        settings->set("MAIN", "hotel", "H9");
        desk = std::make_unique<kd::DeskSettings>(*settings);
        // Built last, because it works on the app, desk and encoder made above rather than on its
        // own.
        window = std::make_unique<kd::quorel::QuorelWindow>(*app, *desk, *encoder);
    }
    void cleanup()
    {
        // The window goes first: its form points at app->sqlca and its commands use the encoder,
        // so both must outlive it.
        window.reset();
        encoder.reset();
        settings.reset();
        app.reset();
        // The hook captures this test object, so it is taken out again after each test.
        kd::ui::MessageBox::clearTestHook();
    }

    void showsTheDesignedWindow()
    {
        QCOMPARE(window->objectName(), QStringLiteral("w_quorel"));
        QCOMPARE(window->windowTitle(), QStringLiteral("读卡"));
        QCOMPARE(window->palette().color(QPalette::Window), kd::ui::windowBackground());
        // The designed size is the outer one, frame included.
        QVERIFY(window->width() < kd::ui::unitsToPixelsX(2510));
        QVERIFY(window->height() < kd::ui::unitsToPixelsY(848));
        // A lower bound to go with the two upper ones: the inner width may lose the frame, but not
        // a tenth of the designed width.
        QVERIFY(window->width() > kd::ui::unitsToPixelsX(2510) * 9 / 10);

        // children() lists them in creation order, and non-widget children are left out. This is
        // not the Tab order, which tabGoesReadCloseCancel checks separately.
        QStringList order;
        for (QObject* c : window->children())
            if (c->isWidgetType())
                order << c->objectName();
        QCOMPARE(order, (QStringList{QStringLiteral("cb_4"), QStringLiteral("st_1"), QStringLiteral("cb_3"),
                                     QStringLiteral("cb_2"), QStringLiteral("cb_1")}));

        struct Expected {
            const char* name;
            QString caption;
            QRect rect;
            bool visible;
            bool enabled;
        };
        // cb_2 and cb_4 both claim Alt+Z. cb_2 also starts at 804 and is 164 high, so it ends at
        // 968, below the designed window height of 848, and it must be hidden as well.
        const Expected buttons[] = {
            {"cb_1", QStringLiteral("读卡(&D)"), kd::ui::unitsRect(361, 292, 457, 164), true, true},
            {"cb_4", QStringLiteral("注销卡(&Z)"), kd::ui::unitsRect(1061, 292, 457, 164), true, true},
            {"cb_3", QStringLiteral("关闭(&E)"), kd::ui::unitsRect(1705, 292, 457, 164), true, true},
            {"cb_2", QStringLiteral("注销(&Z)"), kd::ui::unitsRect(1042, 804, 457, 164), false, false},
        };
        // Needed before the loop: isVisible() is true only once the window is shown, and the card
        // buttons are disabled while a command runs.
        showActive();
        for (const Expected& e : buttons) {
            QPushButton* b = button(e.name);
            QVERIFY2(b, e.name);
            QCOMPARE(b->text(), e.caption);
            QCOMPARE(b->geometry(), e.rect);
            QCOMPARE(b->isVisible(), e.visible);
            QCOMPARE(b->isEnabled(), e.enabled);
            QCOMPARE(b->font().family(), QStringLiteral("Arial"));
            QCOMPARE(b->font().pointSize(), 12);
        }
        auto* st_1 = window->findChild<QLabel*>(QStringLiteral("st_1"));
        QVERIFY(st_1);
        QVERIFY(!st_1->isVisible());
        QVERIFY(st_1->text().isEmpty());
        QCOMPARE(st_1->font().pointSize(), 16);
        QCOMPARE(st_1->geometry(), kd::ui::unitsRect(539, 624, 1289, 124));
    }

    void openReadsTheHotelAndBindsTheHiddenForm()
    {
        showActive();
        QCOMPARE(window->commands().hotel(), QByteArray("H9"));
        QCOMPARE(window->checkForm().transaction(), &app->sqlca);
        QCOMPARE(window->checkForm().definition().name, QStringLiteral("dw_iclock_card_check"));
        // The form is bound to the transaction, but opening the window must not connect it.
        QVERIFY(!app->sqlca.connected());
        QVERIFY(encoder->calls.empty());
        QVERIFY(shown.empty());
    }

    // Every box the window shows, worded once here.
    void boxes_data()
    {
        // The column types and names must match the QFETCH lines in boxes(), and each row streams
        // its values in this order.
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<QByteArray>("press");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");

        // Each text is decoded from GBK on its own and shown untrimmed.
        QTest::newRow("card") << Arrange([](FakeGuestCardEncoder& e) {
            // The room goes in as GBK bytes and must come out as the same characters. The blanks
            // around the card number and after the check-out time must survive into the text.
            e.setResult("read", 1, {" 00012345 ", kd::text::utf8ToGbk("豪华 8018"), "2024-03-01 00:00:00",
                                    "2024-03-03 12:00:00  "});
        }) << QByteArray("cb_1") << QStringLiteral("卡片信息")
                              << QStringLiteral("卡号： 00012345 \n房号：豪华 8018\n入住时间：2024-03-01 00:00:00"
                                                "\n预离时间：2024-03-03 12:00:00  ");
        const QByteArray blanks = kd::text::blanks(100);
        const QString b = QString::fromLatin1(blanks);
        // Captures the blanks by value, because boxes() calls this after boxes_data() has
        // returned.
        QTest::newRow("card left blank") << Arrange([blanks](FakeGuestCardEncoder& e) {
            e.setResult("read", 1, {blanks, blanks, blanks, blanks});
        }) << QByteArray("cb_1") << QStringLiteral("卡片信息")
                                         << QStringLiteral("卡号：") + b + QStringLiteral("\n房号：") + b
                                                + QStringLiteral("\n入住时间：") + b + QStringLiteral("\n预离时间：") + b;
        QTest::newRow("cancelled") << Arrange([](FakeGuestCardEncoder&) {}) << QByteArray("cb_4")
                                   << QStringLiteral("卡片信息") << QStringLiteral("注销成功!");
        // The error is put on configure, so pressing cancel never gets as far as the cancel job.
        // An error box also has another title than the card boxes.
        QTest::newRow("library missing") << Arrange([](FakeGuestCardEncoder& e) {
            e.setError("configure", "编码器库 libLockSDK.so 中找不到函数 TP_Configuration");
        }) << QByteArray("cb_4") << QStringLiteral("信息")
                                         << QStringLiteral("编码器库 libLockSDK.so 中找不到函数 TP_Configuration");
    }

    void boxes()
    {
        QFETCH(Arrange, arrange);
        QFETCH(QByteArray, press);
        QFETCH(QString, title);
        QFETCH(QString, text);
        // Opening runs no encoder job, so arranging the fake before the window shows affects only
        // the press below.
        arrange(*encoder);
        showActive();
        QTest::mouseClick(button(press.constData()), Qt::LeftButton);
        QVERIFY(idle());
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].title, title);
        QCOMPARE(shown[0].text, text);
    }

    void tabGoesReadCloseCancel()
    {
        showActive();
        // The read button has the focus from the start. cb_2 is hidden and disabled, so Tab passes
        // it by.
        QCOMPARE(QApplication::focusWidget(), button("cb_1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button("cb_3"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button("cb_4"));
    }

    void altKeysRunTheCommands()
    {
        showActive();
        // An accelerator presses its button with a short animation: wait for it.
        QTest::keyClick(window.get(), Qt::Key_D, Qt::AltModifier);
        // Waits for the box first: right after the key the animated press has not started the
        // command, so idle() would be true at once.
        QTRY_COMPARE(shown.size(), size_t(1));
        // The box comes before cb_2 is enabled, so the command must have ended before the button
        // is checked.
        QVERIFY(idle());
        QCOMPARE(encoder->jobs(), (Jobs{"configure", "read"}));
        QVERIFY(button("cb_2")->isEnabled());
        QVERIFY(button("cb_2")->isHidden());

        // The hidden cb_2 shares Alt+Z; once enabled it still must not take it.
        QTest::keyClick(window.get(), Qt::Key_Z, Qt::AltModifier);
        QTRY_COMPARE(shown.size(), size_t(2));
        QVERIFY(idle());
        // The last job is a cancel, which shows that Alt+Z went to cb_4 although cb_2 was enabled
        // by then.
        QCOMPARE(encoder->jobs(), (Jobs{"configure", "read", "configure", "cancel"}));

        QTest::keyClick(window.get(), Qt::Key_E, Qt::AltModifier);
        QTRY_VERIFY(!window->isVisible());
    }

    void clicksRunTheCommands()
    {
        // Any result but 1 is a failed read, so no box appears and cb_2 stays disabled.
        encoder->setResult("read", 2);
        showActive();
        QTest::mouseClick(button("cb_1"), Qt::LeftButton);
        QVERIFY(idle());
        QVERIFY(shown.empty());
        QVERIFY(!button("cb_2")->isEnabled());
        QTest::mouseClick(button("cb_4"), Qt::LeftButton);
        QVERIFY(idle());
        QCOMPARE(shown.size(), size_t(1));
        // A cancel that worked does not enable cb_2 either; only a successful read does.
        QVERIFY(!button("cb_2")->isEnabled());
        QCOMPARE(encoder->jobs(), (Jobs{"configure", "read", "configure", "cancel"}));
        QTest::mouseClick(button("cb_3"), Qt::LeftButton);
        // No wait is needed here: a mouse click has no animation, and with no command running the
        // window closes at once.
        QVERIFY(!window->isVisible());
    }

    // While a card is read or cancelled, the card buttons are disabled (a
    // press would be dropped) and 关闭 closes once the command has ended;
    // 读卡 then has its focus back.
    void pressesWhileACommandRuns()
    {
        showActive();
        kd::fakes::Hold hold;
        // Holds only the read job; configure passes straight through. The window can then be
        // looked at in the middle of a command.
        encoder->onJob = [&hold](const std::string& job) {
            if (job == "read")
                hold.pass();
        };
        QTest::keyClick(button("cb_1"), Qt::Key_Space);
        // Without this wait the checks below could run before the command thread has reached the
        // read.
        QVERIFY(QTest::qWaitFor([&hold] { return hold.holding(); }));
        QVERIFY(!button("cb_1")->isEnabled());
        QVERIFY(!button("cb_4")->isEnabled());
        QVERIFY(button("cb_3")->isEnabled());
        // Falls on a disabled button. The job list below shows that the press was neither run nor
        // kept for later.
        QTest::mouseClick(button("cb_4"), Qt::LeftButton);
        // Must come before idle(), which would otherwise wait for a command that cannot end.
        hold.release();
        QVERIFY(idle());
        QVERIFY(button("cb_1")->isEnabled() && button("cb_4")->isEnabled());
        // A button loses the focus when it is disabled, so the window has to give it back once the
        // command ends.
        QCOMPARE(QApplication::focusWidget(), button("cb_1"));
        QCOMPARE(encoder->jobs(), (Jobs{"configure", "read"}));
        // The hook refers to the local hold, so it is removed once the job is done.
        encoder->onJob = nullptr;

        kd::fakes::Hold again;
        encoder->onJob = [&again](const std::string& job) {
            if (job == "read")
                again.pass();
        };
        QTest::mouseClick(button("cb_1"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&again] { return again.holding(); }));
        QTest::mouseClick(button("cb_3"), Qt::LeftButton);
        // The close press is taken but put off: the window stays up until the held read is
        // released.
        QVERIFY(window->isVisible());
        again.release();
        QTRY_VERIFY(!window->isVisible());
        encoder->onJob = nullptr;
    }

    void titleBarClosesLikeTheCloseButton()
    {
        showActive();
        // close() gives true only if the window accepted the close event, the same event the title
        // bar sends.
        QVERIFY(window->close());
        QVERIFY(!window->isVisible());
        QVERIFY(shown.empty());
        QVERIFY(encoder->calls.empty());
    }
};

QTEST_MAIN(QuorelWindowTest)
#include "test_w_quorel.moc"
