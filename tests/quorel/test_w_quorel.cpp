// The check window itself, headless, over fake settings and encoder.
#include "quorel/w_quorel.h"

#include "tests/fakes/fakes.h"
#include "ui/look.h"
#include "ui/messagebox.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <vector>

using kd::fakes::FakeLockEncoder;
using kd::fakes::FakeSettings;

class WQuorelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<kd::app::Application> app;
    std::unique_ptr<kd::quorel::w_quorel> window;
    FakeSettings* settings = nullptr;
    FakeLockEncoder* encoder = nullptr;
    std::vector<kd::ui::ShownMessage> shown;

    QPushButton* button(const char* name) const
    {
        return window->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    void showActive()
    {
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // Let the open work that follows the first show run.
        QTRY_COMPARE(settings->reads.size(), size_t(1));
    }

private slots:
    void init()
    {
        kd::ui::MessageBox::setTestHook([this](const kd::ui::ShownMessage& m) { shown.push_back(m); });
        shown.clear();
        app = std::make_unique<kd::app::Application>(kd::app::Module::Quorel);
        auto s = std::make_unique<FakeSettings>();
        auto e = std::make_unique<FakeLockEncoder>();
        settings = s.get();
        encoder = e.get();
        settings->set("MAIN", "hotel", "H9");
        window = std::make_unique<kd::quorel::w_quorel>(*app, std::move(s), std::move(e));
    }
    void cleanup()
    {
        window.reset();
        app.reset();
        kd::ui::MessageBox::clearTestHook();
    }

    void showsTheDesignedWindow()
    {
        QCOMPARE(window->objectName(), QStringLiteral("w_quorel"));
        QCOMPARE(window->windowTitle(), QStringLiteral("读卡"));
        QCOMPARE(window->palette().color(QPalette::Window), QColor(166, 202, 240));
        // The designed size is the outer one, frame included.
        QVERIFY(window->width() < kd::ui::unitsToPixelsX(2510));
        QVERIFY(window->height() < kd::ui::unitsToPixelsY(848));
        QVERIFY(window->width() > kd::ui::unitsToPixelsX(2510) * 9 / 10);

        struct Expected {
            const char* name;
            QString caption;
            bool visible;
            bool enabled;
        };
        const Expected buttons[] = {
            {"cb_1", QStringLiteral("读卡(&D)"), true, true},
            {"cb_4", QStringLiteral("注销卡(&Z)"), true, true},
            {"cb_3", QStringLiteral("关闭(&E)"), true, true},
            {"cb_2", QStringLiteral("注销(&Z)"), false, false},
        };
        showActive();
        for (const Expected& e : buttons) {
            QPushButton* b = button(e.name);
            QVERIFY2(b, e.name);
            QCOMPARE(b->text(), e.caption);
            QCOMPARE(b->isVisible(), e.visible);
            QCOMPARE(b->isEnabled(), e.enabled);
            QCOMPARE(b->font().family(), QStringLiteral("Arial"));
            QCOMPARE(b->font().pointSize(), 12);
        }
        auto* st_1 = window->findChild<QLabel*>(QStringLiteral("st_1"));
        QVERIFY(st_1);
        QVERIFY(!st_1->isVisible());
        QVERIFY(st_1->text().isEmpty());

        // One row, left to right: read, cancel, close.
        QCOMPARE(button("cb_1")->y(), button("cb_4")->y());
        QCOMPARE(button("cb_4")->y(), button("cb_3")->y());
        QVERIFY(button("cb_1")->x() < button("cb_4")->x());
        QVERIFY(button("cb_4")->x() < button("cb_3")->x());
    }

    void openReadsTheHotelAndAddsTheHiddenRow()
    {
        showActive();
        QCOMPARE(app->globals.ls_hotel, QByteArray("H9"));
        QCOMPARE(window->commands().dw_1().rowCount(), 1);
        QVERIFY(encoder->calls.empty());
    }

    void tabGoesReadCloseCancel()
    {
        showActive();
        QCOMPARE(QApplication::focusWidget(), button("cb_1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button("cb_3"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button("cb_4"));
    }

    void altKeysRunTheCommands()
    {
        encoder->setResult("TP_ReadGuestCard", 1, {"C1", "R1", "IN", "OUT"});
        showActive();
        // An accelerator presses its button with a short animation: wait for it.
        QTest::keyClick(window.get(), Qt::Key_D, Qt::AltModifier);
        QTRY_COMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].title, QStringLiteral("卡片信息"));
        QCOMPARE(shown[0].text, QStringLiteral("卡号：C1\n房号：R1\n入住时间：IN\n预离时间：OUT"));
        QVERIFY(button("cb_2")->isEnabled());
        QVERIFY(button("cb_2")->isHidden());

        // The hidden cb_2 shares Alt+Z; once enabled it still must not take it.
        QTest::keyClick(window.get(), Qt::Key_Z, Qt::AltModifier);
        QTRY_COMPARE(shown.size(), size_t(2));
        QCOMPARE(shown[1].text, QStringLiteral("注销成功!"));
        QCOMPARE(encoder->functionsCalled().back(), std::string("TP_CancelCard"));

        QTest::keyClick(window.get(), Qt::Key_E, Qt::AltModifier);
        QTRY_VERIFY(!window->isVisible());
    }

    void clicksRunTheCommands()
    {
        encoder->setResult("TP_ReadGuestCard", 2);
        showActive();
        QTest::mouseClick(button("cb_1"), Qt::LeftButton);
        QVERIFY(shown.empty());
        QVERIFY(!button("cb_2")->isEnabled());
        QTest::mouseClick(button("cb_4"), Qt::LeftButton);
        QCOMPARE(shown.size(), size_t(1));
        QVERIFY(!button("cb_2")->isEnabled());
        QTest::mouseClick(button("cb_3"), Qt::LeftButton);
        QVERIFY(!window->isVisible());
    }

    void titleBarClosesLikeTheCloseButton()
    {
        showActive();
        QVERIFY(window->close());
        QVERIFY(!window->isVisible());
        QVERIFY(shown.empty());
        QVERIFY(encoder->calls.empty());
    }
};

QTEST_MAIN(WQuorelTest)
#include "test_w_quorel.moc"
