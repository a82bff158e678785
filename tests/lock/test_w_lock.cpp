// The card-issuing window on an offscreen screen: its controls, keys and the
// form it shows, over fakes of the settings, the PMS and the guest-card
// encoder.
#include "core/app/application.h"
#include "core/records/dataform.h"
#include "core/records/forms.h"
#include "core/settings/desk_settings.h"
#include "lock/ending.h"
#include "lock/lock_window.h"
#include "tests/fakes/fakes.h"
#include "ui/data_form_view.h"
#include "ui/look.h"
#include "ui/messagebox.h"

#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>
#include <memory>
#include <vector>

using kd::fakes::FakeGuestCardEncoder;
using kd::fakes::FakePms;
using kd::fakes::FakeSettings;

namespace {

const QByteArray kOrder = QByteArrayLiteral("    2ABCDEFGHIJKL2024031512000010203040506") +
                          QByteArrayLiteral("1203   ");

double luminance(const QColor& c)
{
    auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString requestName(kd::pms::Call call) { return QString::fromLatin1(kd::pms::nameOf(call)); }

// What a control shows: a window's title, a button's caption, a label's text.
QString textOf(QWidget* w)
{
    if (auto* b = qobject_cast<QPushButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    return w->windowTitle();
}

} // namespace

using Arrange = std::function<void(FakePms&, FakeGuestCardEncoder&)>;
Q_DECLARE_METATYPE(Arrange)

class LockWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<kd::app::Application> app;
    std::unique_ptr<FakeSettings> settings;
    std::unique_ptr<FakePms> pms;
    std::unique_ptr<FakeGuestCardEncoder> encoder;
    std::unique_ptr<kd::DeskSettings> desk;
    kd::journal::NoRecorder noJournal;
    std::unique_ptr<kd::lock::DirectReports> reports;
    std::unique_ptr<kd::lock::LockWindow> window;
    std::vector<kd::ui::ShownMessage> boxes;

    // A window over the fakes as they stand, wired as main wires it.
    void buildWindow()
    {
        window.reset();
        desk = std::make_unique<kd::DeskSettings>(*settings);
        reports = std::make_unique<kd::lock::DirectReports>(*pms, noJournal);
        window = std::make_unique<kd::lock::LockWindow>(*app, kd::lock::IssueDesk{*desk, *pms, *encoder, *reports,
                                                                                   noJournal});
    }
    kd::lock::LockWindow& openWindow()
    {
        buildWindow();
        window->show();
        // Start-up runs from the event loop right after the window is shown.
        if (!QTest::qWaitFor([this] { return !pms->requests.empty() || !boxes.empty(); }, 2000))
            qWarning("start-up did not run");
        waitIdle();
        return *window;
    }
    // Commands run on the window's command thread; the test looks once it has ended.
    void waitIdle()
    {
        if (!QTest::qWaitFor([this] { return !window->commandRunning(); }, 5000))
            qWarning("a command is still running");
    }
    template <class T> T* child(const char* name) const
    {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    kd::ui::DataFormView* form() const { return child<kd::ui::DataFormView>("dw_1"); }
    // The calls made and the boxes shown so far, as names and "title|text".
    QStringList requestNames() const
    {
        QStringList names;
        for (const auto& r : pms->requests)
            names << requestName(r.call);
        return names;
    }
    QStringList jobNames() const
    {
        QStringList names;
        for (const auto& job : encoder->jobs())
            names << QString::fromStdString(job);
        return names;
    }
    QStringList boxTexts() const
    {
        QStringList texts;
        for (const auto& b : boxes)
            texts << b.title + u'|' + b.text;
        return texts;
    }
    // Holds the named PMS request or encoder job until `hold` is released.
    void holdCall(kd::fakes::Hold& hold, const QString& call)
    {
        pms->onRequest = [&hold, call](kd::pms::Call made) {
            if (requestName(made) == call)
                hold.pass();
        };
        encoder->onJob = [&hold, call](const std::string& job) {
            if (QString::fromStdString(job) == call)
                hold.pass();
        };
    }
    // Holds `call` - getDoorCard during start-up, else a call of a 制卡
    // press - and returns once the window's command waits on it.
    bool holdDuring(kd::fakes::Hold& hold, const QString& call)
    {
        if (call == QStringLiteral("getDoorCard")) {
            holdCall(hold, call);
            buildWindow();
            window->show();
        } else {
            openWindow();
            holdCall(hold, call);
            QTest::mouseClick(child<QPushButton>("cb_1"), Qt::LeftButton);
        }
        return QTest::qWaitFor([&hold] { return hold.holding(); });
    }
    // While a command waits on a slow call, the window thread is free: a
    // timer fires and a repaint arrives.
    bool servesEvents()
    {
        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* e) override
            {
                paints += e->type() == QEvent::Paint;
                return false;
            }
        } counter;
        window->installEventFilter(&counter);
        bool fired = false;
        QTimer::singleShot(0, this, [&fired] { fired = true; });
        window->update();
        const bool served = QTest::qWaitFor([&] { return fired && counter.paints > 0; });
        window->removeEventFilter(&counter);
        return served;
    }
    // ... and 制卡 takes nothing while a card is written: it is disabled,
    // so clicks and keys on it are dropped, not queued for later.
    void pressMakeCardAndType()
    {
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        auto* makeCard = child<QPushButton>("cb_1");
        QVERIFY(!makeCard->isEnabled());
        QTest::mouseClick(makeCard, Qt::LeftButton);
        QTest::keyClick(window.get(), Qt::Key_Z, Qt::AltModifier);
        QVERIFY(!makeCard->isDown());
        // Text from an input method, as the clerk types Chinese, leaves the
        // form alone too: the command may be filling it.
        QWidget* room = form()->editor("roomno");
        const QString before = form()->shownText("roomno");
        QInputMethodEvent typed;
        typed.setCommitString(QStringLiteral("房"));
        QApplication::sendEvent(room, &typed);
        QCOMPARE(form()->shownText("roomno"), before);
    }
    void pressAltZ()
    {
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), Qt::Key_Z, Qt::AltModifier);
        QTRY_VERIFY(!encoder->calls.empty());
        waitIdle();
    }

private slots:
    void init()
    {
        app = std::make_unique<kd::app::Application>();
        settings = std::make_unique<FakeSettings>();
        settings->set(QByteArrayLiteral("MAIN"), QByteArrayLiteral("hotel"), QByteArrayLiteral("H001"));
        pms = std::make_unique<FakePms>();
        pms->answers.push_back(FakePms::ok(kOrder));
        encoder = std::make_unique<FakeGuestCardEncoder>();
        boxes.clear();
        kd::ui::MessageBox::setTestHook([this](const kd::ui::ShownMessage& m) { boxes.push_back(m); });
    }
    void cleanup()
    {
        window.reset();
        kd::ui::MessageBox::clearTestHook();
    }

    // Every text the window shows, once: after start-up, and after a card
    // was written.
    void texts_data()
    {
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        auto row = [](const char* tag, bool pressed, const char* control, const QString& text) {
            QTest::newRow(tag) << pressed << QString::fromLatin1(control) << text;
        };
        row("title", false, "w_lock", QStringLiteral("制门锁卡"));
        row("make card", false, "cb_1", QStringLiteral("制卡(&Z)"));
        row("close", false, "cb_3", QStringLiteral("关闭(&C)"));
        row("copy", false, "cb_2", QStringLiteral("复制(&C)"));
        row("choose room", false, "roomno_b", QStringLiteral("选房"));
        row("room label", false, "roomno_t", QStringLiteral("房间号:"));
        row("days unit", false, "days_unit", QStringLiteral("天"));
        row("status at start", false, "st_1", QString());
        row("status after a card", true, "st_1", QStringLiteral("写卡成功！"));
    }
    void texts()
    {
        QFETCH(bool, pressed);
        QFETCH(QString, control);
        QFETCH(QString, text);
        auto& w = openWindow();
        if (pressed)
            pressAltZ();
        QWidget* shown = control == w.objectName() ? &w : w.findChild<QWidget*>(control);
        QVERIFY(shown);
        QCOMPARE(textOf(shown), text);
    }

    void controlsAreCreatedInOrderInTheirFaces()
    {
        auto& w = openWindow();
        QStringList order;
        for (QObject* o : w.children())
            if (o->isWidgetType())
                order << o->objectName();
        // The designed controls in their order; the notice line is ours.
        order.removeAll(QStringLiteral("st_notice"));
        order.removeAll(QStringLiteral("st_desk"));
        QCOMPARE(order, (QStringList{QStringLiteral("st_1"), QStringLiteral("dw_1"), QStringLiteral("cb_3"),
                                     QStringLiteral("cb_2"), QStringLiteral("cb_1")}));

        QVERIFY(child<QPushButton>("cb_2")->isHidden());
        QVERIFY(!child<QPushButton>("cb_2")->isEnabled());
        QCOMPARE(child<QLabel>("st_1")->font().pointSize(), 16);
        QCOMPARE(child<QLabel>("st_1")->font().families().value(0), QStringLiteral("微软雅黑"));
        for (const char* name : {"cb_1", "cb_3"}) {
            QCOMPARE(child<QPushButton>(name)->font().pointSize(), 10);
            QVERIFY2(!child<QPushButton>(name)->autoDefault(), name);
        }
    }

    void layoutKeepsTheDesignedPlaces()
    {
        auto& w = openWindow();
        QCOMPARE(child<QWidget>("dw_1")->geometry(), kd::ui::unitsRect(366, 24, 1563, 792));
        QCOMPARE(child<QWidget>("st_1")->geometry(), kd::ui::unitsRect(626, 844, 1289, 124));
        QCOMPARE(child<QWidget>("cb_1")->geometry(), kd::ui::unitsRect(677, 1016, 425, 128));
        QCOMPARE(child<QWidget>("cb_3")->geometry(), kd::ui::unitsRect(1349, 1016, 425, 128));
        // The visible controls fit in the client area of the designed outer size.
        for (const char* name : {"dw_1", "st_1", "cb_1", "cb_3"})
            QVERIFY2(w.rect().contains(child<QWidget>(name)->geometry()), name);
        QVERIFY(w.width() <= kd::ui::unitsToPixelsX(2423));
        QVERIFY(w.height() <= kd::ui::unitsToPixelsY(1308));
    }

    void coloursKeepTheStatusReadableAndTheFormInTheSuitesBackground()
    {
        auto& w = openWindow();
        QCOMPARE(w.palette().color(QPalette::Window), kd::lock::LockWindow::background());
        QCOMPARE(child<QLabel>("st_1")->palette().color(QPalette::WindowText), QColor(Qt::white));
        QVERIFY(contrast(Qt::white, w.palette().color(QPalette::Window)) >= 4.5);
        auto* sheet = form()->findChild<QWidget*>(QStringLiteral("sheet"));
        QVERIFY(sheet);
        QCOMPARE(sheet->palette().color(QPalette::Window), kd::ui::windowBackground());
    }

    void tabGoesFromTheFormToMakeCardToClose()
    {
        openWindow();
        auto next = [](QWidget* w) {
            do
                w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() || !w->isEnabled());
            return w;
        };
        QWidget* w = form()->editor("area");
        while (form()->isAncestorOf(w))
            w = next(w);
        QCOMPARE(w, child<QWidget>("cb_1"));
        QCOMPARE(next(w), child<QWidget>("cb_3"));
    }

    // The window opens with 制卡 in focus, and Enter on it makes the card, as
    // Space does.
    void enterOnTheFocusedMakeCardWritesTheCard()
    {
        auto& w = openWindow();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(QApplication::focusWidget(), child<QWidget>("cb_1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!encoder->calls.empty());
        waitIdle();
        QCOMPARE(jobNames(), (QStringList{QStringLiteral("configure"), QStringLiteral("write")}));
    }

    void altCClosesAtOnceDespiteTheHiddenCopyButton()
    {
        auto& w = openWindow();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_C, Qt::AltModifier);
        QTRY_VERIFY(!w.isVisible());
        QVERIFY(boxes.empty());
    }

    void altZWritesTheCardAndReportsIt()
    {
        auto& w = openWindow();
        pressAltZ();
        QCOMPARE(encoder->jobs(), (std::vector<std::string>{"configure", "write"}));
        QCOMPARE(pms->count(kd::pms::Call::SaveRoomNo), size_t{1});
        QVERIFY(boxes.empty());
        QVERIFY(w.isVisible());
        QVERIFY(child<QPushButton>("cb_1")->isEnabled());
    }

    void orderShowsInTheFormInItsFormats()
    {
        openWindow();
        auto* view = form();
        QCOMPARE(view->shownText("roomno"), QStringLiteral("1203"));
        QCOMPARE(view->shownText("days"), QStringLiteral("2"));
        QCOMPARE(view->shownText("leave_date"), QStringLiteral("2024-03-15"));
        QCOMPARE(view->shownText("leave_time"), QStringLiteral("12:00"));
        QCOMPARE(view->shownText("use_man"), QString());
        auto* kind = qobject_cast<QComboBox*>(view->editor("the_class"));
        QVERIFY(kind);
        QCOMPARE(kind->currentText(), QStringLiteral("客人卡"));
        QVERIFY(kind->count() <= 1);
    }

    // Without an order the window stays usable, and 制卡 says why it
    // writes nothing instead of calling the library.
    void failedExchangeIsShownAsAnErrorAndLeavesAUsableWindow()
    {
        pms->answers.clear();
        pms->answers.push_back(FakePms::failed("无法连接 PMS"));
        auto& w = openWindow();
        QTRY_COMPARE(boxes.size(), size_t{1});
        QCOMPARE(boxes[0].title, QStringLiteral("信息"));
        QVERIFY(boxes[0].text.startsWith(QStringLiteral("无法连接 PMS\n")));
        QVERIFY(w.isVisible());
        QVERIFY(child<QPushButton>("cb_1")->isEnabled());
        QCOMPARE(form()->shownText("roomno"), QString());
        QTest::mouseClick(child<QPushButton>("cb_1"), Qt::LeftButton);
        QTRY_COMPARE(boxes.size(), size_t{2});
        waitIdle();
        QCOMPARE(boxes[1].text, kd::lock::IssueCommands::noOrderText());
        QVERIFY(encoder->calls.empty());
    }

    void editsInTheFormLeaveTheOrderAlone()
    {
        openWindow();
        auto* room = qobject_cast<QLineEdit*>(form()->editor("roomno"));
        QVERIFY(room);
        room->setFocus();
        room->selectAll();
        QTest::keyClicks(room, QStringLiteral("9999"));
        QTest::keyClick(room, Qt::Key_Return);
        QCOMPARE(form()->form().displayText(1, "roomno"), QStringLiteral("9999"));

        QTest::mouseClick(child<QPushButton>("cb_1"), Qt::LeftButton);
        QTRY_VERIFY(!encoder->calls.empty());
        waitIdle();
        QCOMPARE(encoder->calls.at(1).texts.at(0), QByteArrayLiteral("0010203040506"));
        QCOMPARE(pms->requests.back().door, QByteArrayLiteral("0010203040506"));
    }

    void chooseRoomButtonIsInert()
    {
        openWindow();
        auto* choose = form()->findChild<QPushButton*>(QStringLiteral("roomno_b"));
        QVERIFY(choose);
        const size_t requests = pms->requests.size();
        QTest::mouseClick(choose, Qt::LeftButton);
        QCOMPARE(pms->requests.size(), requests);
        QVERIFY(encoder->calls.empty());
        QCOMPARE(form()->shownText("roomno"), QStringLiteral("1203"));
    }

    void startUpWaitsForTheFirstPaint()
    {
        // The exchange blocks the window: by then the clerk must see it.
        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* e) override
            {
                paints += e->type() == QEvent::Paint;
                return false;
            }
        } counter;
        int paintsAtExchange = -1;
        struct WatchingPms : FakePms {
            std::function<void()> onExchange;
            Reply ask(const kd::pms::Request& request) override
            {
                onExchange();
                return FakePms::ask(request);
            }
        };
        auto watching = std::make_unique<WatchingPms>();
        watching->answers.push_back(FakePms::ok(kOrder));
        watching->onExchange = [&] { paintsAtExchange = counter.paints; };
        pms = std::move(watching);

        buildWindow();
        window->installEventFilter(&counter);
        window->show();
        QTRY_VERIFY(paintsAtExchange >= 0);
        QVERIFY(paintsAtExchange > 0);
    }

    // Presses while start-up or a card runs, as the clerk makes them: one
    // 制卡 during start-up waits for the order (more would be more cards); 制卡
    // during a card is dropped, its button visibly disabled; 关闭 closes the
    // window once the running step has ended, as the title bar's × does. The
    // notice line says what the window waits for meanwhile.
    void pressesWhileBusy_data()
    {
        QTest::addColumn<QString>("during");   // the held call: getDoorCard (start-up) or write (a card)
        QTest::addColumn<bool>("order");        // start-up brings an order
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<QString>("waiting");  // what the notice line says while held
        QTest::addColumn<bool>("makeCardEnabled");  // while held, after the presses
        QTest::addColumn<int>("cards");        // write calls in all
        QTest::addColumn<bool>("closed");
        const QString z = QStringLiteral("制卡"), c = QStringLiteral("关闭"), altZ = QStringLiteral("Alt+Z"),
                      altC = QStringLiteral("Alt+C"), x = QStringLiteral("×");
        const QString loading = QStringLiteral("正在读取 PMS 订单…");
        const QString held = loading + u'\n' + QStringLiteral("已按制卡，\n订单到后即制卡");
        const QString writing = QStringLiteral("正在写卡…");
        QTest::newRow("start-up, nothing pressed") << "getDoorCard" << true << QStringList() << loading << true << 0
                                                   << false;
        QTest::newRow("start-up, 制卡 once") << "getDoorCard" << true << QStringList{z} << held << false << 1 << false;
        QTest::newRow("start-up, 制卡 three times") << "getDoorCard" << true << QStringList{z, altZ, z} << held << false
                                                   << 1 << false;
        QTest::newRow("start-up without an order, 制卡") << "getDoorCard" << false << QStringList{z} << held << false
                                                        << 0 << false;
        QTest::newRow("start-up, 关闭") << "getDoorCard" << true << QStringList{c} << loading << true << 0 << true;
        QTest::newRow("start-up, 制卡 then Alt+C") << "getDoorCard" << true << QStringList{z, altC} << held << false
                                                  << 0 << true;
        QTest::newRow("a card, 制卡 and Alt+Z") << "write" << true << QStringList{z, altZ} << writing << false << 1
                                               << false;
        QTest::newRow("a card, 关闭") << "write" << true << QStringList{c} << writing << false << 1 << true;
        QTest::newRow("a card, ×") << "write" << true << QStringList{x} << writing << false << 1 << true;
    }
    void pressesWhileBusy()
    {
        QFETCH(QString, during);
        QFETCH(bool, order);
        QFETCH(QStringList, presses);
        QFETCH(QString, waiting);
        QFETCH(bool, makeCardEnabled);
        QFETCH(int, cards);
        QFETCH(bool, closed);
        if (!order) {
            pms->answers.clear();
            pms->answers.push_back(FakePms::failed("无法连接 PMS"));
        }
        kd::fakes::Hold hold;
        QVERIFY(holdDuring(hold, during));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        for (const QString& press : presses) {
            if (press == QStringLiteral("制卡"))
                QTest::mouseClick(child<QPushButton>("cb_1"), Qt::LeftButton);
            else if (press == QStringLiteral("关闭"))
                QTest::mouseClick(child<QPushButton>("cb_3"), Qt::LeftButton);
            else if (press == QStringLiteral("×"))
                window->close();
            else
                QTest::keyClick(window.get(), Qt::Key(press.back().unicode()), Qt::AltModifier);
        }
        // An accelerator clicks its button a moment later, as a press would.
        QTRY_VERIFY(!child<QPushButton>("cb_3")->isDown());
        QTRY_COMPARE(child<QLabel>("st_notice")->text(), waiting);
        QCOMPARE(child<QPushButton>("cb_1")->isEnabled(), makeCardEnabled);
        QVERIFY(child<QPushButton>("cb_3")->isEnabled());
        QVERIFY(window->isVisible());

        hold.release();
        QTRY_VERIFY(!window->commandRunning());
        waitIdle();
        const std::vector<std::string> jobs = encoder->jobs();
        QCOMPARE(int(std::count(jobs.begin(), jobs.end(), std::string("write"))), cards);
        QCOMPARE(window->isHidden(), closed);
        if (!closed) {
            QTRY_COMPARE(child<QLabel>("st_notice")->text(), QString());
            QVERIFY(child<QPushButton>("cb_1")->isEnabled());
            // 制卡 has the focus it had when the window opened: Enter makes
            // the next card, never closes the window by surprise.
            QCOMPARE(window->focusWidget(), child<QPushButton>("cb_1"));
        }
        if (!order && presses.contains(QStringLiteral("制卡")))
            QCOMPARE(boxTexts().last(), QStringLiteral("信息|") + kd::lock::IssueCommands::noOrderText());
        if (cards > 0)
            QCOMPARE(encoder->calls.back().texts.at(0), QByteArrayLiteral("0010203040506"));
    }

    // A slow exchange or encoder call changes nothing the clerk sees but the
    // wait: the steps, their order and the boxes at their steps stay; input
    // meanwhile is dropped, so a second 制卡 never writes a second card.
    void slowCallsKeepTheStepsAndTheirEnd_data()
    {
        QTest::addColumn<QString>("slow");  // the PMS request or encoder job that takes its time
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<QStringList>("shown");  // "title|text"
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("room");
        QTest::addColumn<QStringList>("jobs");
        QTest::addColumn<QStringList>("requests");
        const Arrange asIs = [](FakePms&, FakeGuestCardEncoder&) {};
        const QStringList written{QStringLiteral("configure"), QStringLiteral("write")};
        const QString done = QStringLiteral("写卡成功！");
        const QString getDoorCard = QStringLiteral("getDoorCard");
        const QString saveRoomNo = QStringLiteral("saveRoomNo");

        QTest::newRow("start-up, slow getDoorCard")
            << getDoorCard << asIs << QStringList() << QString() << QStringLiteral("1203") << QStringList()
            << QStringList{getDoorCard};
        QTest::newRow("start-up, slow getDoorCard that fails")
            << getDoorCard << Arrange([](FakePms& p, FakeGuestCardEncoder&) {
                   p.answers.clear();
                   p.answers.push_back(FakePms::failed("PMS 服务器 pms.example 没有应答"));
               })
            << QStringList{QStringLiteral("信息|PMS 服务器 pms.example 没有应答\n没有读到门卡订单，现在不能制卡。请检查网络和 PMS，然后关闭并重新打开“制门锁卡”。")} << QString() << QString()
            << QStringList() << QStringList{getDoorCard};
        QTest::newRow("制卡, slow write")
            << QStringLiteral("write") << asIs << QStringList() << done << QStringLiteral("1203") << written
            << QStringList{getDoorCard, saveRoomNo};
        QTest::newRow("制卡, slow write that fails")
            << QStringLiteral("write") << Arrange([](FakePms&, FakeGuestCardEncoder& e) {
                   e.setResult("write", 0, {"R", "I", "O"});
               })
            << QStringList{QStringLiteral("信息0|IOR通信失败!!")} << QString() << QStringLiteral("1203") << written
            << QStringList{getDoorCard};
        QTest::newRow("制卡, slow saveRoomNo that fails")
            << saveRoomNo << Arrange([](FakePms& p, FakeGuestCardEncoder&) {
                   p.answers.push_back(FakePms::failed("PMS 服务器 pms.example 返回错误 500"));
               })
            << QStringList{QStringLiteral("信息|PMS 服务器 pms.example 返回错误 500\n卡已写好，但 PMS 没有收到这张卡的报告，"
                                          "请在 PMS 中核对该房间的门卡。")}
            << done
            << QStringLiteral("1203") << written << QStringList{getDoorCard, saveRoomNo};
    }
    void slowCallsKeepTheStepsAndTheirEnd()
    {
        QFETCH(QString, slow);
        QFETCH(Arrange, arrange);
        QFETCH(QStringList, shown);
        QFETCH(QString, status);
        QFETCH(QString, room);
        QFETCH(QStringList, jobs);
        QFETCH(QStringList, requests);
        arrange(*pms, *encoder);
        kd::fakes::Hold hold;
        QVERIFY(holdDuring(hold, slow));
        QVERIFY(window->commandRunning());
        QVERIFY(servesEvents());
        if (slow != QStringLiteral("getDoorCard"))
            pressMakeCardAndType();
        // A box comes at its step, once the slow call has answered.
        QVERIFY(boxes.empty());

        hold.release();
        waitIdle();
        QVERIFY(!hold.expired());
        QCOMPARE(boxTexts(), shown);
        QCOMPARE(child<QLabel>("st_1")->text(), status);
        QCOMPARE(form()->shownText("roomno"), room);
        QCOMPARE(jobNames(), jobs);
        QCOMPARE(requestNames(), requests);
        QVERIFY(window->isVisible());
    }

    // Asked to end (SIGTERM, SIGHUP: the clerk logs out) while a card is
    // written: a write that returns in time is journalled as it ended and the
    // window closes; one still running at the limit is journalled as unknown
    // and the program ends - never with the card unrecorded.
    void askedToEndDuringAWrite_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("returnsInTime");
        QTest::newRow("SIGTERM, the write returns") << int(SIGTERM) << true;
        QTest::newRow("SIGHUP, the write runs on") << int(SIGHUP) << false;
    }
    void askedToEndDuringAWrite()
    {
        QFETCH(int, signal);
        QFETCH(bool, returnsInTime);
        struct Steps : kd::journal::Recorder {
            QStringList seen;
            void record(const kd::journal::Entry& e) override
            {
                seen << QString::fromStdString(e.operation + ":" + e.outcome);
            }
        } journal;
        desk = std::make_unique<kd::DeskSettings>(*settings);
        reports = std::make_unique<kd::lock::DirectReports>(*pms, journal);
        window = std::make_unique<kd::lock::LockWindow>(
            *app, kd::lock::IssueDesk{*desk, *pms, *encoder, *reports, journal});
        int ended = 0;
        kd::lock::endWhenAsked(*window, std::chrono::milliseconds(returnsInTime ? 30000 : 50),
                               [&ended](int s) { ended = s; });
        window->show();
        QTRY_VERIFY(!pms->requests.empty() && !window->commandRunning());
        kd::fakes::Hold hold;
        holdCall(hold, QStringLiteral("write"));
        QTest::mouseClick(child<QPushButton>("cb_1"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&hold] { return hold.holding(); }));
        ::raise(signal);
        if (returnsInTime) {
            QTRY_VERIFY(window->isVisible());
            hold.release();
            QTRY_VERIFY(window->isHidden());
            QCOMPARE(ended, 0);
            QVERIFY(journal.seen.contains(QStringLiteral("write:ok")));
        } else {
            QTRY_COMPARE(ended, signal);
            QCOMPARE(journal.seen, QStringList{QStringLiteral("write:unknown")});
            hold.release();
            waitIdle();
        }
        window.reset();
    }

    // Closing the window, or the program ending, while a card is written
    // waits for the command: the card is written and reported, then the
    // window goes.
    void endingDuringASlowWriteWaitsForTheCard_data()
    {
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("close box") << false;
        QTest::newRow("window destroyed, as at exit") << true;
    }
    void endingDuringASlowWriteWaitsForTheCard()
    {
        QFETCH(bool, destroyed);
        openWindow();
        kd::fakes::Hold hold;
        holdCall(hold, QStringLiteral("write"));
        QTest::mouseClick(child<QPushButton>("cb_1"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&hold] { return hold.holding(); }));
        if (destroyed) {
            // The window thread waits in the window's destructor and still
            // serves what the command hands it.
            QTimer::singleShot(0, this, [&hold] { hold.release(); });
            window.reset();
        } else {
            // What the window thread sees as the window goes.
            struct AtHide : QObject {
                kd::lock::LockWindow* window = nullptr;
                bool hidden = false, running = false;
                QString status;
                bool eventFilter(QObject*, QEvent* e) override
                {
                    if (e->type() == QEvent::Hide && !hidden) {
                        hidden = true;
                        running = window->commandRunning();
                        status = window->findChild<QLabel*>(QStringLiteral("st_1"))->text();
                    }
                    return false;
                }
            } atHide;
            atHide.window = window.get();
            window->installEventFilter(&atHide);
            QVERIFY(!window->close());
            QVERIFY(window->isVisible());
            hold.release();
            QTRY_VERIFY(!window->isVisible());
            window->removeEventFilter(&atHide);
            QVERIFY(!atHide.running);
            QCOMPARE(atHide.status, QStringLiteral("写卡成功！"));
        }
        QVERIFY(!hold.expired());
        QCOMPARE(jobNames(), (QStringList{QStringLiteral("configure"), QStringLiteral("write")}));
        QCOMPARE(requestNames(), (QStringList{QStringLiteral("getDoorCard"), QStringLiteral("saveRoomNo")}));
        QVERIFY(boxes.empty());
    }

    void freshFormShowsOneEmptyRow()
    {
        kd::records::DataForm data(kd::records::dw_iclock_make_card_floor_guest1());
        kd::ui::DataFormView view(data);
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // No row yet: nothing of the form is shown.
        QVERIFY(!view.editor("roomno")->isVisible());

        data.insertRow();
        for (auto column : {"area", "the_class", "roomno", "days", "leave_date", "leave_time", "use_man", "floor1"}) {
            QVERIFY2(view.editor(column), column);
            QVERIFY2(view.editor(column)->isVisible(), column);
            QVERIFY2(view.shownText(column).isEmpty(), column);
        }
    }

    void timesShowHoursAndMinutesAndEditsReadBack()
    {
        kd::records::DataForm data(kd::records::dw_iclock_make_card_floor_guest1());
        kd::ui::DataFormView view(data);
        data.insertRow();
        data.setItem(1, "leave_date", QDateTime(QDate(2024, 3, 5), QTime(12, 34, 56)));
        data.setItem(1, "leave_time", QTime(7, 5, 59));
        QCOMPARE(view.shownText("leave_date"), QStringLiteral("2024-03-05"));
        QCOMPARE(view.shownText("leave_time"), QStringLiteral("07:05"));

        // A typed text that does not read as a time is put back.
        auto* time = qobject_cast<QLineEdit*>(view.editor("leave_time"));
        time->setText(QStringLiteral("25:99"));
        emit time->editingFinished();
        QCOMPARE(view.shownText("leave_time"), QStringLiteral("07:05"));
        time->setText(QStringLiteral("18:30"));
        emit time->editingFinished();
        QCOMPARE(std::get<QDateTime>(data.item(1, "leave_time")).time(), QTime(18, 30));
    }
};

QTEST_MAIN(LockWindowTest)
#include "test_w_lock.moc"
