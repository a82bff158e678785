// The real check window, its hotel.ini and the simulated LockSDK: read the
// guest card the issuing module wrote, cancel it, read again.
#include "quorel/quorel_window.h"

#include "core/encoder/direct_caller.h"
#include "core/encoder/jobs.h"
#include "core/settings/desk_settings.h"
#include "core/settings/settings.h"
#include "core/text/text.h"
#include "ui/messagebox.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

class QuorelSimTest : public QObject {
    Q_OBJECT

    QTemporaryDir desk;
    QTemporaryDir work;
    QString startDir;

private slots:
    void initTestCase()
    {
        QVERIFY(desk.isValid() && work.isValid());
        QVERIFY(!qEnvironmentVariableIsEmpty("ENCODER_LIB_DIR"));
        qputenv("CARD_SIM_DIR", QFile::encodeName(desk.path()));
        // The window finds hotel.ini in the working directory, as at the desk.
        startDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        QFile ini(QStringLiteral("hotel.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[MAIN]\r\nhotel=H001\r\ndoortype=3\r\n");
    }
    void cleanupTestCase() { QDir::setCurrent(startDir); }

    void readsCancelsAndThenFindsNoCard()
    {
        // A blank card on the encoder, then a guest card written the way the
        // issuing module writes it.
        QCOMPARE(QProcess::execute(QStringLiteral(KD_CARDSIM), {QStringLiteral("lay")}), 0);
        // The collaborators as main builds them: hotel.ini in the working
        // directory and the LockSDK found through ENCODER_LIB_DIR.
        kd::IniSettings ini;
        kd::DeskSettings settings(ini);
        kd::enc::DirectCaller lockSdk("LockSDK");
        auto sdk = kd::enc::makeLockSdk(lockSdk);
        const auto configured = sdk->configure(3);
        QVERIFY(configured.ok() && configured->succeeded);
        const auto written = sdk->write({QByteArrayLiteral("0102 0304    "), QByteArrayLiteral("2024-05-01 00:00:00"),
                                         QByteArrayLiteral("2024-05-03 12:00:00")});
        QVERIFY(written.ok() && written->succeeded);
        // The number the encoder gave the card, as the library reads it back.
        const auto before = sdk->read();
        QVERIFY(before.ok() && before->succeeded);
        const QString cardNumber = QString::fromLatin1(before->cardNo);
        QCOMPARE(cardNumber.size(), 8);

        std::vector<kd::ui::ShownMessage> shown;
        kd::ui::MessageBox::setTestHook([&](const kd::ui::ShownMessage& m) { shown.push_back(m); });
        kd::app::Application app;
        kd::quorel::QuorelWindow window(app, settings, *sdk);
        // Commands run on the window's command thread: look once it is idle.
        const auto idle = [&window] { return QTest::qWaitFor([&window] { return !window.commandRunning(); }); };
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The open work is posted as the window first shows.
        QCoreApplication::sendPostedEvents();
        QVERIFY(idle());
        QCOMPARE(window.commands().hotel(), QByteArray("H001"));
        auto* read = window.findChild<QPushButton*>(QStringLiteral("cb_1"));
        auto* cancel = window.findChild<QPushButton*>(QStringLiteral("cb_4"));
        QVERIFY(read && cancel);

        QTest::mouseClick(read, Qt::LeftButton);
        QVERIFY(idle());
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].title, QStringLiteral("卡片信息"));
        QCOMPARE(shown[0].text, QStringLiteral("卡号：") + cardNumber
                                    + QStringLiteral("\n房号：0102 0304\n入住时间：2024-05-01 00:00:00"
                                                     "\n预离时间：2024-05-03 12:00:00"));

        QTest::mouseClick(cancel, Qt::LeftButton);
        QVERIFY(idle());
        QCOMPARE(shown.size(), size_t(2));
        QCOMPARE(shown[1].title, QStringLiteral("卡片信息"));
        QCOMPARE(shown[1].text, QStringLiteral("注销成功!"));

        // The card is blank now: the read fails, and says nothing.
        QTest::mouseClick(read, Qt::LeftButton);
        QVERIFY(idle());
        QCOMPARE(shown.size(), size_t(2));
        // What that failed read finds: the card number left as the blanks it went in as.
        const auto after = sdk->read();
        QVERIFY(after.ok() && !after->succeeded);
        QCOMPARE(after->cardNo, kd::text::blanks(100));
        kd::ui::MessageBox::clearTestHook();
    }
};

QTEST_MAIN(QuorelSimTest)
#include "test_quorel_sim.moc"
