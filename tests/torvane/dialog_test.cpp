// The real dialog, offscreen, over the simulated NewICDll: controls found by
// object name, clicked, and the captured message boxes checked.

#include "torvane/about_dlg.h"
#include "torvane/dialog_units.h"
#include "torvane/message_box.h"
#include "torvane/torvane_dlg.h"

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
#include <memory>

class TorvaneDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        torvane::setMessageCapture([this](const QString& text) { messages_ << text; });
    }
    void init()
    {
        desk_ = std::make_unique<QTemporaryDir>();
        QVERIFY(desk_->isValid());
        qputenv("CARD_SIM_DIR", desk_->path().toLocal8Bit());
        qputenv("ENCODER_LIB_DIR", QByteArrayLiteral(SIM_LIB_DIR));
        messages_.clear();
    }

    void controls_data();
    void controls();
    void buttonsReachTheLibrary();
    void recordListSurvivesASave();
    void missingLibrary();
    void endingTheDialog_data();
    void endingTheDialog();
    void aboutEntry();
    void realMessageBox();

private:
    template <typename T = QWidget>
    static T* control(const CTorvaneDlg& dlg, const QString& name)
    {
        auto* w = dlg.findChild<T*>(name);
        if (!w)
            qWarning("no control %s", qPrintable(name));
        return w;
    }
    static void click(const CTorvaneDlg& dlg, int id)
    {
        auto* button = control<QPushButton>(dlg, QStringLiteral("button%1").arg(id));
        QVERIFY(button);
        button->click(); // hidden buttons too: the command behind them is what counts
    }

    std::unique_ptr<QTemporaryDir> desk_;
    QStringList messages_;
};

void TorvaneDialogTest::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("units");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("disabled");

    const auto row = [](const char* name, const char* caption, QRect units, bool hidden, bool disabled) {
        QTest::newRow(name) << QString::fromUtf8(name) << QString::fromUtf8(caption) << units << hidden << disabled;
    };
    row("button2", "退出", {421, 231, 53, 21}, false, false);
    row("button1000", "打开串口", {339, 89, 53, 21}, false, false);
    row("button1005", "写卡", {339, 159, 53, 21}, false, false);
    row("button1017", "销卡", {421, 161, 53, 21}, false, false);
    row("button1007", "取记录", {19, 19, 56, 18}, true, false);
    row("button1014", "获取MHD卡号", {279, 124, 53, 21}, true, false);
    row("button1031", "test", {280, 226, 53, 21}, true, true);
    row("label1008", "卡号", {285, 21, 30, 13}, false, false);
    row("label1013", "房号：", {87, 21, 24, 14}, true, false);
    row("label1021", "开门记录", {263, 247, 30, 13}, true, true);
    row("static1032", "记录数：", {180, 20, 57, 14}, true, false);
    row("edit1008", "", {317, 18, 89, 16}, false, false);
    row("edit1012", "", {15, 14, 254, 246}, false, false);
    row("edit1030", "", {407, 244, 95, 16}, true, true);
}

void TorvaneDialogTest::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, units);
    QFETCH(bool, hidden);
    QFETCH(bool, disabled);

    CTorvaneDlg dlg; // as built from the template, before the first show of the fields
    dlg.show();
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Torvane"));
    const torvane::DialogUnits du(dlg.font());
    QCOMPARE(dlg.size(), QSize(du.x(527), du.y(276)));

    QWidget* w = control(dlg, name);
    QVERIFY(w);
    if (auto* button = qobject_cast<QPushButton*>(w))
        QCOMPARE(button->text(), caption);
    if (auto* label = qobject_cast<QLabel*>(w))
        QCOMPARE(label->text(), caption);
    QCOMPARE(w->geometry(), du.rect(units.x(), units.y(), units.width(), units.height()));
    QCOMPARE(w->isHidden(), hidden);
    QCOMPARE(w->isEnabled(), !disabled);
}

void TorvaneDialogTest::buttonsReachTheLibrary()
{
    CTorvaneDlg dlg;
    dlg.OnInitDialog();
    dlg.show();
    QVERIFY(messages_.isEmpty());
    QVERIFY(!dlg.windowIcon().pixmap(32).isNull());
    auto* write = control<QLineEdit>(dlg, QStringLiteral("edit1010"));
    QCOMPARE(write->text(), QStringLiteral("T0|R1-1-1|D1503190826|O1503201400|L0"));

    QTest::mouseClick(control(dlg, QStringLiteral("button1000")), Qt::LeftButton);
    QCOMPARE(messages_, QStringList{QStringLiteral("Open OK")});

    // No card on the desk: the write fails and the typed text stays on screen.
    write->setText(QStringLiteral("  T9|甲  "));
    QTest::mouseClick(control(dlg, QStringLiteral("button1005")), Qt::LeftButton);
    QCOMPARE(messages_.last(), QStringLiteral("WriteData失败，错误码：2"));
    QCOMPARE(write->text(), QStringLiteral("  T9|甲  "));
}

void TorvaneDialogTest::recordListSurvivesASave()
{
    CTorvaneDlg dlg;
    dlg.OnInitDialog();
    dlg.show();
    click(dlg, 1000);
    click(dlg, 1007); // the lock's default records
    const QByteArray list = dlg.fields().m_strRecordList;
    QVERIFY(list.endsWith(" \r\n"));
    QCOMPARE(control<QLabel>(dlg, QStringLiteral("static1032"))->text(), QStringLiteral("记录数：8"));
    QCOMPARE(control<QLineEdit>(dlg, QStringLiteral("edit1013"))->text(), QStringLiteral("8208"));
    QVERIFY(control<QPlainTextEdit>(dlg, QStringLiteral("edit1012"))->toPlainText().startsWith(QStringLiteral("客人卡 ")));

    click(dlg, 1005); // saves every control back into its field, then fails for want of a card
    QCOMPARE(dlg.fields().m_strRecordList, list);
}

void TorvaneDialogTest::missingLibrary()
{
    QTemporaryDir empty;
    qputenv("ENCODER_LIB_DIR", empty.path().toLocal8Bit());
    CTorvaneDlg dlg;
    dlg.OnInitDialog();
    dlg.show();
    QCOMPARE(messages_, QStringList{QStringLiteral("DLL加载失败")});
    QVERIFY(dlg.isVisible());
    QTest::mouseClick(control(dlg, QStringLiteral("button1004")), Qt::LeftButton);
    QCOMPARE(messages_.last(), QStringLiteral("DLL中函数寻找失败"));
    QCOMPARE(messages_.size(), 2);
}

void TorvaneDialogTest::endingTheDialog_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("quit button") << QStringLiteral("quit");
    QTest::newRow("escape") << QStringLiteral("escape");
    QTest::newRow("enter in an edit") << QStringLiteral("enter");
    QTest::newRow("close box") << QStringLiteral("close");
}

void TorvaneDialogTest::endingTheDialog()
{
    QFETCH(QString, how);
    CTorvaneDlg dlg;
    QTimer::singleShot(0, &dlg, [&] {
        if (how == QStringLiteral("quit"))
            QTest::mouseClick(control(dlg, QStringLiteral("button2")), Qt::LeftButton);
        else if (how == QStringLiteral("escape"))
            QTest::keyClick(control(dlg, QStringLiteral("edit1009")), Qt::Key_Escape);
        else if (how == QStringLiteral("enter"))
            QTest::keyClick(control(dlg, QStringLiteral("edit1009")), Qt::Key_Return);
        else
            dlg.close();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, &dlg, [&] { dlg.done(QDialog::Rejected); });
    watchdog.start(10000);
    dlg.exec();
    QVERIFY(watchdog.isActive());
    QVERIFY(!dlg.isVisible());
}

void TorvaneDialogTest::aboutEntry()
{
    CTorvaneDlg dlg;
    dlg.OnInitDialog();
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));

    QString aboutTitle;
    QTimer::singleShot(0, &dlg, [&] {
        if (auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget())) {
            aboutTitle = about->windowTitle();
            about->accept();
        }
    });
    QTest::keyClick(&dlg, Qt::Key_A, Qt::AltModifier);
    QCOMPARE(aboutTitle, QStringLiteral("关于 Torvane"));

    QStringList entries;
    QTimer::singleShot(0, &dlg, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions())
                entries << action->text();
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(500, 300), dlg.mapToGlobal(QPoint(500, 300)));
    QApplication::sendEvent(&dlg, &event);
    QCOMPARE(entries, QStringList{QStringLiteral("关于 Torvane(&A)...")});
}

void TorvaneDialogTest::realMessageBox()
{
    torvane::setMessageCapture({});
    QString title;
    QString text;
    QList<QMessageBox::StandardButton> buttons;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            for (QAbstractButton* b : box->buttons())
                buttons << box->standardButton(b);
            box->accept();
        }
    });
    torvane::messageBox(nullptr, QStringLiteral("新卡"));
    torvane::setMessageCapture([this](const QString& t) { messages_ << t; });

    QCOMPARE(title, QStringLiteral("Torvane"));
    QCOMPARE(text, QStringLiteral("新卡"));
    QCOMPARE(buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
}

QTEST_MAIN(TorvaneDialogTest)
#include "dialog_test.moc"
