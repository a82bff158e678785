// The real dialog, offscreen, over the simulated NewICDll: controls found by
// object name, clicked, and the captured message boxes checked.

#include "core/encoder/direct_caller.h"
#include "torvane/about_dialog.h"
#include "torvane/dialog_units.h"
#include "torvane/torvane_window.h"
#include "ui/messagebox.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>

using kd::torvane::AboutDialog;
using kd::torvane::DialogUnits;
using kd::torvane::TorvaneWindow;

// Opens the real window over a simulated encoder library and works it as a user would, by clicks
// and keys. Before each test the environment is pointed at an empty desk directory and the
// simulated library, and a new library object is made. Commands finish on another thread, so the
// helpers wait for the window to be idle before a test looks at controls or messages. Message
// boxes normally go to a hook that logs their text; tests that replace or clear the hook put it
// back afterwards. Tests that need the dialog's own event loop end it from inside that loop.
class TorvaneDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { captureBoxes(); }
    void init()
    {
        // Replacing the pointer deletes the previous test's directory, so no simulated card or
        // lock state carries over.
        desk_ = std::make_unique<QTemporaryDir>();
        QVERIFY(desk_->isValid());
        qputenv("CARD_SIM_DIR", desk_->path().toLocal8Bit());
        // Set again for each test because some tests point it at an empty directory and do not
        // restore it.
        qputenv("ENCODER_LIB_DIR", QByteArrayLiteral(SIM_LIB_DIR));
        messages_.clear();
        wrongTitles_.clear();
        newLibrary();
    }
    // The hook can only note a wrong title, since it runs in the middle of a command. The check is
    // made here, once the test is over.
    void cleanup() { QVERIFY2(wrongTitles_.isEmpty(), qPrintable(wrongTitles_.join(u'|'))); }

    void controls_data();
    void controls();
    void buttonsReachTheLibrary();
    void recordListSurvivesASave();
    void missingLibrary();
    void setUpComesBeforeTheDialogAppears();
    void endingTheDialog_data();
    void endingTheDialog();
    void aboutEntry();
    void realMessageBox();

private:
    // A fresh library each test: the caller keeps the outcome of its first load.
    void newLibrary()
    {
        // The library is built on the caller, so it has to go before the assignment below destroys
        // the old caller.
        library_.reset();
        newIc_ = std::make_unique<kd::enc::DirectCaller>("NewICDll");
        library_ = kd::enc::makeNewIcDll(*newIc_);
    }
    void captureBoxes()
    {
        // The hook is global to the message boxes and stays until it is replaced or cleared. While
        // it is set, the text is logged and nobody has to close a box.
        kd::ui::MessageBox::setTestHook([this](const kd::ui::ShownMessage& m) {
            messages_ << m.text;
            if (m.title != QStringLiteral("Torvane"))
                wrongTitles_ << m.title;
        });
    }

    template <typename T = QWidget>
    static T* control(const TorvaneWindow& dlg, const QString& name)
    {
        // Qt searches the whole widget tree by object name and type. A wrong type gives null just
        // as a wrong name does, and the warning names the control before a caller trips over it.
        auto* w = dlg.findChild<T*>(name);
        if (!w)
            qWarning("no control %s", qPrintable(name));
        return w;
    }
    // Commands run on the dialog's command thread: a test looks once it is
    // idle again.
    static bool idle(const TorvaneWindow& dlg)
    {
        // The wait keeps the event loop running, which the command needs to reach the window
        // thread. It gives up after Qt's default timeout and returns false, so callers wrap it in
        // QVERIFY.
        return QTest::qWaitFor([&dlg] { return !dlg.commandRunning(); });
    }
    static void start(TorvaneWindow& dlg)
    {
        // Same order as a normal opening: set-up first, then the window. A failed QVERIFY below
        // leaves only this helper; the test is marked as failed, but the caller carries on.
        dlg.initDialog();
        dlg.show();
        QVERIFY(idle(dlg));
    }
    // Runs the dialog with exec(); `act` runs from its event loop once the
    // dialog has appeared and must end it. A watchdog ends it otherwise, and
    // the test fails.
    static void execEndedBy(TorvaneWindow& dlg, std::function<void()> act)
    {
        // An event filter that lives on the stack for one exec() call, so it must be removed from
        // the dialog before the function returns.
        struct OnFirstShow : QObject {
            std::function<void()> act;
            bool shown = false;
            bool eventFilter(QObject* watched, QEvent* e) override
            {
                // The Show event arrives while exec() is still bringing the dialog up. The zero
                // timer puts the action off until the event loop runs, and the flag keeps a second
                // Show from starting it again.
                if (e->type() == QEvent::Show && !shown) {
                    shown = true;
                    QTimer::singleShot(0, watched, act);
                }
                // Returning false lets the dialog handle the event as usual.
                return false;
            }
        } onShow;
        onShow.act = std::move(act);
        dlg.installEventFilter(&onShow);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // Without this, an action that fails to end the dialog would leave exec() blocked and the
        // whole run hanging.
        connect(&watchdog, &QTimer::timeout, &dlg, [&dlg] { dlg.done(QDialog::Rejected); });
        watchdog.start(10000);
        dlg.exec();
        dlg.removeEventFilter(&onShow);
        // A single-shot timer turns inactive when it fires, so a timer still active means that the
        // action ended the dialog within the ten seconds.
        QVERIFY2(watchdog.isActive(), "the dialog did not end");
    }
    static void click(const TorvaneWindow& dlg, int id)
    {
        // Control names are a kind plus a number, so 1000 finds "button1000".
        auto* button = control<QPushButton>(dlg, QStringLiteral("button%1").arg(id));
        QVERIFY(button);
        button->click(); // hidden buttons too: the command behind them is what counts
        QVERIFY(idle(dlg));
    }

    std::unique_ptr<QTemporaryDir> desk_;
    // Declared before the library built on it: members are destroyed in reverse order, so the
    // caller outlives the library.
    std::unique_ptr<kd::enc::DirectCaller> newIc_;
    std::unique_ptr<kd::enc::IcTestLibrary> library_;
    QStringList messages_;
    QStringList wrongTitles_;
};

// One row per control. The rectangles are in dialog units, not pixels, and the last two columns
// are the state in the freshly built window.
void TorvaneDialogTest::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("units");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("disabled");

    // The name doubles as the row's tag in the test output. Captions are narrow literals holding
    // Chinese text, hence the conversion from UTF-8.
    const auto row = [](const char* name, const char* caption, QRect units, bool hidden, bool disabled) {
        QTest::newRow(name) << QString::fromUtf8(name) << QString::fromUtf8(caption) << units << hidden << disabled;
    };
    // Every control of the template, labels included: the one place the
    // dialog's captions are checked.
    row("button2", "退出", {421, 231, 53, 21}, false, false);
    row("button1000", "打开串口", {339, 89, 53, 21}, false, false);
    row("button1001", "关闭串口", {421, 91, 53, 21}, false, false);
    row("button1002", "BeepNow", {421, 196, 53, 21}, false, false);
    row("button1003", "获取卡号", {339, 124, 53, 21}, false, false);
    row("button1004", "读卡", {421, 126, 53, 21}, false, false);
    row("button1005", "写卡", {339, 159, 53, 21}, false, false);
    row("button1017", "销卡", {421, 161, 53, 21}, false, false);
    row("button1006", "取电记录", {339, 194, 53, 21}, true, false);
    row("button1007", "取记录", {19, 19, 56, 18}, true, false);
    row("button1014", "获取MHD卡号", {279, 124, 53, 21}, true, false);
    row("button1031", "test", {280, 226, 53, 21}, true, true);
    row("edit1008", "", {317, 18, 89, 16}, false, false);
    row("edit1009", "", {317, 38, 204, 15}, false, false);
    row("edit1010", "", {317, 57, 205, 16}, false, false);
    row("edit1012", "", {15, 14, 254, 246}, false, false);
    row("edit1013", "", {114, 17, 56, 17}, true, false);
    row("static1032", "记录数：", {180, 20, 57, 14}, true, false);
    row("edit1011", "", {298, 226, 95, 16}, true, true);
    row("edit1021", "", {298, 244, 95, 16}, true, true);
    row("edit1030", "", {407, 244, 95, 16}, true, true);
    row("label1008", "卡号", {285, 21, 30, 13}, false, false);
    row("label1009", "读卡", {286, 39, 30, 13}, false, false);
    row("label1010", "写卡", {286, 59, 30, 13}, false, false);
    row("label1013", "房号：", {87, 21, 24, 14}, true, false);
    row("label1011", "取电记录", {263, 228, 30, 13}, true, true);
    row("label1021", "开门记录", {263, 247, 30, 13}, true, true);
}

void TorvaneDialogTest::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, units);
    QFETCH(bool, hidden);
    QFETCH(bool, disabled);

    TorvaneWindow dlg(*library_); // as built from the template, before the first show of the fields
    dlg.show();
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Torvane"));
    // Dialog units depend on the font, so the expected pixels are worked out from the dialog's own
    // font and hold on machines with other font sizes.
    const DialogUnits du(dlg.font());
    QCOMPARE(dlg.size(), QSize(du.x(527), du.y(276)));

    QWidget* w = control(dlg, name);
    QVERIFY(w);
    // Captions are compared for buttons and labels only. Edits have an empty caption in their row,
    // and their contents are not looked at here.
    if (auto* button = qobject_cast<QPushButton*>(w))
        QCOMPARE(button->text(), caption);
    if (auto* label = qobject_cast<QLabel*>(w))
        QCOMPARE(label->text(), caption);
    QCOMPARE(w->geometry(), du.rect(units.x(), units.y(), units.width(), units.height()));
    // isHidden() reports the control's own flag. The dialog is shown, so a control that is not
    // hidden is really on screen.
    QCOMPARE(w->isHidden(), hidden);
    QCOMPARE(w->isEnabled(), !disabled);
}

void TorvaneDialogTest::buttonsReachTheLibrary()
{
    TorvaneWindow dlg(*library_);
    start(dlg);
    QVERIFY(messages_.isEmpty());
    QVERIFY(!dlg.windowIcon().pixmap(32).isNull());
    // The default text arrives with the set-up, so it must be read after start().
    auto* write = control<QLineEdit>(dlg, QStringLiteral("edit1010"));
    QCOMPARE(write->text(), QStringLiteral("T0|R1-1-1|D1503190826|O1503201400|L0"));

    QTest::mouseClick(control(dlg, QStringLiteral("button1000")), Qt::LeftButton);
    QVERIFY(idle(dlg));
    QCOMPARE(messages_, QStringList{QStringLiteral("Open OK")});

    // No card on the desk: the write fails and the typed text stays on screen.
    write->setText(QStringLiteral("  T9|甲  "));
    QTest::mouseClick(control(dlg, QStringLiteral("button1005")), Qt::LeftButton);
    QVERIFY(idle(dlg));
    // The last box is checked because the list still holds "Open OK" from the port.
    QCOMPARE(messages_.last(), QStringLiteral("WriteData失败，错误码：2"));
    // The spaces around the text show that a failed write does not put a trimmed version back into
    // the edit.
    QCOMPARE(write->text(), QStringLiteral("  T9|甲  "));
}

void TorvaneDialogTest::recordListSurvivesASave()
{
    TorvaneWindow dlg(*library_);
    start(dlg);
    click(dlg, 1000);
    click(dlg, 1007); // the lock's default records
    // Kept as bytes to compare after the save. The lines end in CR LF, whereas a plain text edit
    // hands its text back with bare line feeds, so a careless round trip would change the list.
    const QByteArray list = dlg.fields().recordList;
    QVERIFY(list.endsWith(" \r\n"));
    // The count and the room number are in hidden controls, which are filled all the same.
    QCOMPARE(control<QLabel>(dlg, QStringLiteral("static1032"))->text(), QStringLiteral("记录数：8"));
    QCOMPARE(control<QLineEdit>(dlg, QStringLiteral("edit1013"))->text(), QStringLiteral("8208"));
    QVERIFY(control<QPlainTextEdit>(dlg, QStringLiteral("edit1012"))->toPlainText().startsWith(QStringLiteral("客人卡 ")));

    click(dlg, 1005); // saves every control back into its field, then fails for want of a card
    QCOMPARE(dlg.fields().recordList, list);
}

void TorvaneDialogTest::missingLibrary()
{
    QTemporaryDir empty;
    // Set before start(), because the library is loaded from this directory during set-up. The
    // next init() points the variable back at the simulated library.
    qputenv("ENCODER_LIB_DIR", empty.path().toLocal8Bit());
    TorvaneWindow dlg(*library_);
    start(dlg);
    QCOMPARE(messages_, QStringList{QStringLiteral("DLL加载失败")});
    QVERIFY(dlg.isVisible());
    QTest::mouseClick(control(dlg, QStringLiteral("button1004")), Qt::LeftButton);
    QVERIFY(idle(dlg));
    // The dialog stays usable without its library: a command reports that its function was not
    // found. That makes two boxes in all, one for the load and one for the click.
    QCOMPARE(messages_.last(), QStringLiteral("DLL中函数寻找失败"));
    QCOMPARE(messages_.size(), 2);
}

void TorvaneDialogTest::setUpComesBeforeTheDialogAppears()
{
    // The library cannot load: exec() shows its box, then the dialog with
    // its fields filled.
    QTemporaryDir empty;
    qputenv("ENCODER_LIB_DIR", empty.path().toLocal8Bit());
    TorvaneWindow dlg(*library_);
    // Becomes true if the dialog was visible at any box and stays true, so a later box cannot hide
    // an earlier slip.
    bool dialogUpAtBox = false;
    // This hook holds references to locals of this test, so captureBoxes() has to replace it
    // before the test returns.
    kd::ui::MessageBox::setTestHook([&](const kd::ui::ShownMessage& m) {
        messages_ << m.text;
        dialogUpAtBox = dialogUpAtBox || dlg.isVisible();
    });
    // Starts at -1 so that an action that never ran cannot pass for a dialog shown with no boxes.
    qsizetype boxesAtShow = -1;
    QString writeAtShow;
    execEndedBy(dlg, [&] {
        // Both values are taken as soon as the dialog is up, before it is closed, so they tell
        // what was ready at that moment.
        boxesAtShow = messages_.size();
        writeAtShow = control<QLineEdit>(dlg, QStringLiteral("edit1010"))->text();
        dlg.reject();
    });
    captureBoxes();
    QCOMPARE(messages_, QStringList{QStringLiteral("DLL加载失败")});
    QVERIFY(!dialogUpAtBox);
    QCOMPARE(boxesAtShow, 1);
    QCOMPARE(writeAtShow, QStringLiteral("T0|R1-1-1|D1503190826|O1503201400|L0"));
}

void TorvaneDialogTest::endingTheDialog_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("quit button") << QStringLiteral("quit");
    QTest::newRow("escape") << QStringLiteral("escape");
    QTest::newRow("enter in an edit") << QStringLiteral("enter");
    QTest::newRow("close box") << QStringLiteral("close");
    // The row's value matches none of the named ways below, so it takes the last branch.
    QTest::newRow("close box during a command") << QStringLiteral("close during a command");
}

void TorvaneDialogTest::endingTheDialog()
{
    QFETCH(QString, how);
    TorvaneWindow dlg(*library_);
    execEndedBy(dlg, [&] {
        if (how == QStringLiteral("quit"))
            QTest::mouseClick(control(dlg, QStringLiteral("button2")), Qt::LeftButton);
        else if (how == QStringLiteral("escape"))
            QTest::keyClick(control(dlg, QStringLiteral("edit1009")), Qt::Key_Escape);
        else if (how == QStringLiteral("enter"))
            QTest::keyClick(control(dlg, QStringLiteral("edit1009")), Qt::Key_Return);
        else if (how == QStringLiteral("close"))
            dlg.close();
        else {
            // The close is put off until the command has shown its box.
            QTest::mouseClick(control(dlg, QStringLiteral("button1000")), Qt::LeftButton);
            // close() returns false when the dialog refuses the event. The click has just started
            // a command, so the dialog must stay up for now and end by itself later; the watchdog
            // catches it if it does not.
            QVERIFY(!dlg.close());
            QVERIFY(dlg.isVisible());
        }
    });
    QVERIFY(!dlg.isVisible());
    // Whatever command ended it runs to its end.
    QVERIFY(idle(dlg));
    // Opening the port is the only command with a box here, so the other ways of ending must leave
    // the list empty.
    QCOMPARE(messages_, how == QStringLiteral("close during a command") ? QStringList{QStringLiteral("Open OK")}
                                                                         : QStringList());
}

void TorvaneDialogTest::aboutEntry()
{
    TorvaneWindow dlg(*library_);
    start(dlg);
    dlg.activateWindow();
    // Keyboard shortcuts work only in the active window, so the key press below has to wait for
    // this.
    QVERIFY(QTest::qWaitForWindowActive(&dlg));

    QString aboutTitle;
    // Queued before the key press, because the press does not return while the modal box is open.
    // The timer fires inside the box's own loop, reads the title and closes it. With no such box
    // the title stays empty and the comparison fails.
    QTimer::singleShot(0, &dlg, [&] {
        if (auto* about = qobject_cast<AboutDialog*>(QApplication::activeModalWidget())) {
            aboutTitle = about->windowTitle();
            about->accept();
        }
    });
    QTest::keyClick(&dlg, Qt::Key_A, Qt::AltModifier);
    QCOMPARE(aboutTitle, QStringLiteral("关于 Torvane"));

    QStringList entries;
    // The same arrangement for the context menu: its entries are read and it is closed from within
    // its own loop.
    QTimer::singleShot(0, &dlg, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions())
                entries << action->text();
            menu->close();
        }
    });
    // The event is sent straight to the dialog, with the position in both local and global
    // coordinates, so no real right click is needed.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(500, 300), dlg.mapToGlobal(QPoint(500, 300)));
    QApplication::sendEvent(&dlg, &event);
    QCOMPARE(entries, QStringList{QStringLiteral("关于 Torvane(&A)...")});
}

void TorvaneDialogTest::realMessageBox()
{
    TorvaneWindow dlg(*library_);
    start(dlg);
    // Without the hook the command puts up a real box, which something has to close or the command
    // never ends.
    kd::ui::MessageBox::clearTestHook();
    QString title;
    QString text;
    // Starts with a value other than the expected one, so NoIcon can only have come from the box.
    QMessageBox::Icon icon = QMessageBox::Information;
    QList<QMessageBox::StandardButton> buttons;
    // The box comes from the command thread, shown on the window thread
    // once the command gets there: look for it until it is up.
    QTimer looking;
    connect(&looking, &QTimer::timeout, &dlg, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            looking.stop();
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            for (QAbstractButton* b : box->buttons())
                buttons << box->standardButton(b);
            // Accepting the box lets the waiting command finish, which is what click() below is
            // waiting for.
            box->accept();
        }
    });
    looking.start(10);
    click(dlg, 1000);
    // Put back before the comparisons, since a failing one leaves the test at once and later tests
    // rely on the hook.
    captureBoxes();

    QCOMPARE(title, QStringLiteral("Torvane"));
    QCOMPARE(text, QStringLiteral("Open OK"));
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
}

QTEST_MAIN(TorvaneDialogTest)
#include "dialog_test.moc"
