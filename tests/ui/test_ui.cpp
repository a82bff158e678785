// The shared window plumbing: commands on their own thread, one at a time,
// the message-box hook, the windows' buttons and Qt's texts in Chinese.
#include "ui/command_runner.h"
#include "ui/look.h"
#include "ui/messagebox.h"
#include "ui/qt_texts.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <QCloseEvent>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

// A window with one button whose command waits until the test lets it go,
// and a line edit.
struct Window {
    QWidget widget;
    QPushButton* button = new QPushButton(QStringLiteral("x"), &widget);
    QLineEdit* edit = new QLineEdit(&widget);
    kd::ui::CommandRunner* runner = new kd::ui::CommandRunner(&widget);
    std::atomic<bool> release{false};
    std::atomic<int> commands{0};
    Window()
    {
        QObject::connect(button, &QPushButton::clicked, [this] {
            runner->run([this] {
                ++commands;
                while (!release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        });
        widget.show();
    }
    ~Window()
    {
        release = true;
        delete runner;
    }
};

// How far apart two colours are for the eye: the ratio of their relative
// luminances, 1 (the same) to 21 (black on white).
double contrast(QColor a, QColor b)
{
    const auto luminance = [](QColor c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class UiTest : public QObject {
    Q_OBJECT
private slots:
    void windowServesEventsWhileACommandRuns()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.widget));
        QTest::mouseClick(w.button, Qt::LeftButton);
        QVERIFY(w.runner->running());
        // The window thread is free: its timers fire, its events are served.
        bool fired = false;
        QTimer::singleShot(10, [&] { fired = true; });
        QTRY_VERIFY(fired);
        // A second press, a key, a second command: none starts on top.
        QTest::mouseClick(w.button, Qt::LeftButton);
        QTest::keyClick(w.button, Qt::Key_Space);
        QVERIFY(!w.runner->run([] {}));
        // Nor does text from an input method, or the edit's context menu
        // (whose paste would type as well).
        QInputMethodEvent typed;
        typed.setCommitString(QStringLiteral("房"));
        QApplication::sendEvent(w.edit, &typed);
        QCOMPARE(w.edit->text(), QString());
        bool menuOpened = false;
        QTimer::singleShot(0, [&menuOpened] {
            if (QWidget* menu = QApplication::activePopupWidget()) {
                menuOpened = true;
                menu->close();
            }
        });
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(1, 1), w.edit->mapToGlobal(QPoint(1, 1)));
        QApplication::sendEvent(w.edit, &menu);
        menuOpened = menuOpened || QApplication::activePopupWidget();
        QVERIFY(!menuOpened);
        w.release = true;
        QTRY_VERIFY(!w.runner->running());
        QCOMPARE(w.commands.load(), 1);
        // Once idle, a press is a command again.
        w.release = false;
        QTest::mouseClick(w.button, Qt::LeftButton);
        QTRY_COMPARE(w.commands.load(), 2);
    }

    void viewCallsRunOnTheWindowThread()
    {
        QWidget widget;
        kd::ui::CommandRunner runner(&widget);
        QThread* commandThread = nullptr;
        QThread* viewThread = nullptr;
        runner.run([&] {
            commandThread = QThread::currentThread();
            kd::ui::onWindowThread(&widget, [&] { viewThread = QThread::currentThread(); });
        });
        QTRY_VERIFY(!runner.running());
        QVERIFY(commandThread != widget.thread());
        QCOMPARE(viewThread, widget.thread());
    }

    void closingDuringACommandWaitsForItThenCloses()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.widget));
        // The window closes only through closeEvent, as a card window does.
        struct Closer : QObject {
            kd::ui::CommandRunner* runner;
            bool eventFilter(QObject*, QEvent* e) override
            {
                return e->type() == QEvent::Close && runner->putOffClose(static_cast<QCloseEvent*>(e));
            }
        } closer;
        closer.runner = w.runner;
        w.widget.installEventFilter(&closer);
        QTest::mouseClick(w.button, Qt::LeftButton);
        w.widget.close();
        QVERIFY(w.widget.isVisible());
        w.release = true;
        QTRY_VERIFY(!w.widget.isVisible());
        QCOMPARE(w.commands.load(), 1);
    }

    void hookReceivesMessagesInsteadOfADialog()
    {
        std::vector<kd::ui::ShownMessage> shown;
        kd::ui::MessageBox::setTestHook([&](const kd::ui::ShownMessage& m) { shown.push_back(m); });
        kd::ui::MessageBox::information(nullptr, QStringLiteral("信息"), QStringLiteral("请正确的填入酒店编号！"));
        kd::ui::MessageBox::clearTestHook();
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].title, QStringLiteral("信息"));
        QCOMPARE(shown[0].text, QStringLiteral("请正确的填入酒店编号！"));
    }

    // The question's two answers are the desk's words; Enter takes the
    // preferred one.
    void questionAnswersYesOrNoAndEnterTakesThePreferred()
    {
        using Answer = kd::ui::MessageBox::Answer;
        for (const Answer preferred : {Answer::Yes, Answer::No}) {
            QStringList buttons;
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box);
                for (QAbstractButton* b : box->buttons())
                    buttons << b->text();
                QTest::keyClick(box, Qt::Key_Return);
            });
            const bool yes = kd::ui::MessageBox::question(nullptr, QStringLiteral("信息"), QStringLiteral("注销？"),
                                                          preferred);
            QCOMPARE(yes, preferred == Answer::Yes);
            buttons.sort();
            QCOMPARE(buttons, (QStringList{QStringLiteral("否(&N)"), QStringLiteral("是(&Y)")}));
        }
    }

    // Enter on a focused button presses it, as Space does; the same key on a
    // button without focus presses nothing.
    void enterPressesTheFocusedButtonOnly_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers();
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier);
    }
    void enterPressesTheFocusedButtonOnly()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QWidget window;
        QPushButton* focused = kd::ui::makeButton(&window, "cb_1", QStringLiteral("制卡(&Z)"));
        QPushButton* other = kd::ui::makeButton(&window, "cb_3", QStringLiteral("关闭(&C)"));
        other->move(0, 60);
        int focusedClicks = 0;
        int otherClicks = 0;
        QObject::connect(focused, &QPushButton::clicked, [&] { ++focusedClicks; });
        QObject::connect(other, &QPushButton::clicked, [&] { ++otherClicks; });
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        focused->setFocus();
        QVERIFY(focused->hasFocus());

        QTest::keyClick(other, Qt::Key(key), modifiers);
        QVERIFY(!other->isDown());
        QTest::keyClick(focused, Qt::Key(key), modifiers);
        QTRY_COMPARE(focusedClicks, 1);
        QCOMPARE(otherClicks, 0);
        QVERIFY(!focused->autoDefault());
    }

    // The focused button's ring stands out on lock's dark blue and on the
    // other windows' light blue: all round the button, pixels that focus
    // changed and that differ from the background by at least 3 to 1.
    void focusRingShowsOnBothBackgrounds_data()
    {
        QTest::addColumn<QColor>("background");
        QTest::newRow("lock") << QColor(46, 74, 106);
        QTest::newRow("the other windows") << kd::ui::windowBackground();
    }
    void focusRingShowsOnBothBackgrounds()
    {
        QFETCH(QColor, background);
        QWidget window;
        kd::ui::setUpWindow(&window, QStringLiteral("w"), background);
        QPushButton* button = kd::ui::makeButton(&window, "cb_1", QStringLiteral("读卡(&D)"));
        kd::ui::placeInUnits(button, 100, 100, 457, 164);
        auto* elsewhere = new QLineEdit(&window);
        elsewhere->move(0, 100);
        window.resize(300, 200);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        elsewhere->setFocus();
        const QImage unfocused = button->grab().toImage();
        button->setFocus();
        QVERIFY(button->hasFocus());
        const QImage focused = button->grab().toImage();
        QCOMPARE(focused.size(), unfocused.size());

        const int w = focused.width();
        const int h = focused.height();
        // From each edge's middle inwards, three pixels deep.
        const std::vector<std::pair<QPoint, QPoint>> sides = {
            {{w / 2, 0}, {0, 1}}, {{w / 2, h - 1}, {0, -1}}, {{0, h / 2}, {1, 0}}, {{w - 1, h / 2}, {-1, 0}}};
        for (const auto& [start, step] : sides) {
            double best = 1.0;
            for (int depth = 0; depth < 3; ++depth) {
                const QPoint p = start + step * depth;
                if (focused.pixelColor(p) != unfocused.pixelColor(p))
                    best = std::max(best, contrast(focused.pixelColor(p), background));
            }
            QVERIFY2(best >= 3.0, qPrintable(QStringLiteral("at (%1,%2): %3").arg(start.x()).arg(start.y()).arg(best)));
        }
    }

    void standardButtonsReadInChinese()
    {
        QVERIFY2(kd::ui::useChineseQtTexts(), "qtbase_zh_CN.qm missing: install qt6-translations-l10n");
        QMessageBox box(QMessageBox::Information, QStringLiteral("信息"), QStringLiteral("写卡成功！"),
                        QMessageBox::Ok);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    }
};

QTEST_MAIN(UiTest)
#include "test_ui.moc"
