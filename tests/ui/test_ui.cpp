// The shared window plumbing: one command at a time, the message-box hook and
// Qt's texts in Chinese.
#include "ui/command_guard.h"
#include "ui/messagebox.h"
#include "ui/qt_texts.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <vector>

class UiTest : public QObject {
    Q_OBJECT
private slots:
    void secondCommandNeverStartsOnTopOfFirst()
    {
        int ran = 0;
        bool innerRan = true;
        kd::ui::runCommand([&] {
            ++ran;
            innerRan = kd::ui::runCommand([&] { ++ran; });
        });
        QCOMPARE(ran, 1);
        QVERIFY(!innerRan);
        QVERIFY(!kd::ui::commandRunning());
    }

    void clicksQueuedWhileBusyAreDropped()
    {
        QPushButton button(QStringLiteral("x"));
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        int commands = 0;
        QObject::connect(&button, &QPushButton::clicked, [&] {
            kd::ui::runCommand([&] {
                ++commands;
                // A click that reaches the window while it is blocked.
                if (commands == 1) {
                    const QPointF at = button.rect().center();
                    QCoreApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonPress, at,
                        button.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
                    QCoreApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonRelease, at,
                        button.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
                }
            });
        });
        QTest::mouseClick(&button, Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(commands, 1);
        // Once idle, the next click is a command again.
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(commands, 2);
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
