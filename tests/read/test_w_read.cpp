// w_read headless: its look, and that the read starts by itself as the window
// opens and decides whether the window stays.
#include "read/w_read.h"

#include "core/text/text.h"
#include "tests/fakes/fakes.h"
#include "ui/look.h"
#include "ui/messagebox.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <vector>

using kd::fakes::FakeIcEncoder;
using kd::fakes::FakePms;
using kd::fakes::FakeSettings;

class WReadTest : public QObject {
    Q_OBJECT

    struct Desk {
        kd::app::Globals globals;
        FakeSettings* settings = nullptr;
        FakeIcEncoder* encoder = nullptr;
        FakePms* pms = nullptr;
        std::unique_ptr<kd::read::WRead> window;
    };

    std::vector<kd::ui::ShownMessage> shown;

    std::unique_ptr<Desk> makeDesk()
    {
        auto d = std::make_unique<Desk>();
        auto settings = std::make_unique<FakeSettings>();
        auto encoder = std::make_unique<FakeIcEncoder>();
        auto pms = std::make_unique<FakePms>();
        d->settings = settings.get();
        d->encoder = encoder.get();
        d->pms = pms.get();
        settings->set("MAIN", "hotel", "H001");
        pms->settings = settings.get();
        d->window = std::make_unique<kd::read::WRead>(d->globals, std::move(settings), std::move(encoder),
                                                      std::move(pms));
        return d;
    }

    static QPushButton* button(QWidget* w, const char* name)
    {
        return w->findChild<QPushButton*>(QString::fromLatin1(name));
    }

private slots:
    void init()
    {
        shown.clear();
        kd::ui::MessageBox::setTestHook([this](const kd::ui::ShownMessage& m) { shown.push_back(m); });
    }
    void cleanup() { kd::ui::MessageBox::clearTestHook(); }

    void looksAsDesigned()
    {
        auto d = makeDesk();
        QWidget* w = d->window.get();
        QCOMPARE(w->objectName(), QStringLiteral("w_read"));
        QCOMPARE(w->windowTitle(), QStringLiteral("读卡"));
        // The designed size is the outer one, frame included.
        QVERIFY(w->width() < kd::ui::unitsToPixelsX(2510));
        QVERIFY(w->height() < kd::ui::unitsToPixelsY(1152));
        QVERIFY(w->width() > kd::ui::unitsToPixelsX(2510) * 9 / 10);
        QCOMPARE(w->palette().color(QPalette::Window), QColor(166, 202, 240));
        QVERIFY(!w->windowIcon().isNull());

        QStringList order;
        for (QObject* c : w->children())
            if (c->isWidgetType())
                order << c->objectName();
        QCOMPARE(order, (QStringList{QStringLiteral("st_1"), QStringLiteral("dw_1"), QStringLiteral("cb_3"),
                                     QStringLiteral("cb_2"), QStringLiteral("cb_1")}));

        // Nothing may run before the window is up: no reads while it is built.
        QVERIFY(d->encoder->calls.empty());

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
        w->show();
        for (const Expected& e : buttons) {
            QPushButton* b = button(w, e.name);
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
        QCOMPARE(d->window->checkForm().rowCount(), 0);
        QVERIFY(st1->isVisible());
    }

    void readsTheCardAndClosesByItselfOnOpen()
    {
        auto d = makeDesk();
        d->encoder->setResult("ReadData", 0, {"ABCD123456XYZ", "C1"});
        d->pms->answers.push_back(FakePms::ok("done"));
        d->window->show();
        QTRY_VERIFY(d->window->isHidden());
        QCOMPARE(d->globals.ls_hotel, QByteArray("H001"));
        QCOMPARE(d->pms->requests.size(), size_t(1));
        QCOMPARE(d->pms->requests[0].values.at(1), QByteArray("123456"));
        QCOMPARE(d->settings->read("MAIN", "DATEMAN", "-"), QByteArray("done"));
        QVERIFY(shown.empty());
        QCOMPARE(d->window->exitStatus(), 0);
    }

    void failedPortKeepsTheWindowAndTheButtonRetries()
    {
        auto d = makeDesk();
        d->encoder->script("OpenPort", {5, {}, {}});
        d->encoder->setResult("ReadData", 0, {"ABCD123456", "C1"});
        d->window->show();
        QTRY_COMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].title, QStringLiteral("5"));
        QCOMPARE(shown[0].text, QStringLiteral("打开串口出错！"));
        QTest::qWait(20);
        QVERIFY(d->window->isVisible());
        QCOMPARE(d->encoder->functionsCalled(), std::vector<std::string>{"OpenPort"});

        // Alt+D is the read button's accelerator; this time the port opens.
        QTest::keyClick(d->window.get(), Qt::Key_D, Qt::AltModifier);
        QTRY_VERIFY(d->window->isHidden());
        QCOMPARE(d->pms->requests.size(), size_t(1));
        QCOMPARE(shown.size(), size_t(1));
    }

    void closeButtonClosesWithoutReading()
    {
        auto d = makeDesk();
        d->encoder->setResult("ReadData", 1);
        d->window->show();
        QTRY_COMPARE(d->encoder->calls.size(), size_t(3));  // OpenPort, ReadData, ClosePort
        QVERIFY(d->window->isVisible());
        QTest::mouseClick(button(d->window.get(), "cb_3"), Qt::LeftButton);
        QVERIFY(d->window->isHidden());
        QCOMPARE(d->encoder->calls.size(), size_t(3));
        QVERIFY(d->pms->requests.empty());
        QCOMPARE(d->window->exitStatus(), 1);
    }
};

QTEST_MAIN(WReadTest)
#include "test_w_read.moc"
