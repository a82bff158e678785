// The real check window, its hotel.ini and the simulated LockSDK: read the
// guest card the issuing module wrote, cancel it, read again.
#include "quorel/w_quorel.h"

#include "core/encoder/encoders.h"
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
        auto sdk = kd::enc::makeLockSdk();
        QCOMPARE(sdk->configuration(3).value, std::int16_t(1));
        QByteArray scardno = kd::text::blanks(100);
        QByteArray sroom = QByteArrayLiteral("0102 0304    ");
        QByteArray sintime = QByteArrayLiteral("2024-05-01 00:00:00");
        QByteArray souttime = QByteArrayLiteral("2024-05-03 12:00:00");
        QCOMPARE(sdk->makeGuestCardEx(scardno, sroom, sintime, souttime, 0).value, std::int16_t(1));
        const QString cardNumber = QString::fromLatin1(scardno);
        QCOMPARE(cardNumber.size(), 8);

        std::vector<kd::ui::ShownMessage> shown;
        kd::ui::MessageBox::setTestHook([&](const kd::ui::ShownMessage& m) { shown.push_back(m); });
        kd::app::Application app(kd::app::Module::Quorel);
        kd::quorel::w_quorel window(app);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(app.globals.ls_hotel, QByteArray("H001"));
        auto* read = window.findChild<QPushButton*>(QStringLiteral("cb_1"));
        auto* cancel = window.findChild<QPushButton*>(QStringLiteral("cb_4"));
        QVERIFY(read && cancel);

        QTest::mouseClick(read, Qt::LeftButton);
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].title, QStringLiteral("卡片信息"));
        QCOMPARE(shown[0].text, QStringLiteral("卡号：") + cardNumber
                                    + QStringLiteral("\n房号：0102 0304\n入住时间：2024-05-01 00:00:00"
                                                     "\n预离时间：2024-05-03 12:00:00"));

        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(shown.size(), size_t(2));
        QCOMPARE(shown[1].title, QStringLiteral("卡片信息"));
        QCOMPARE(shown[1].text, QStringLiteral("注销成功!"));

        // The card is blank now: the read fails, and says nothing.
        QTest::mouseClick(read, Qt::LeftButton);
        QCOMPARE(shown.size(), size_t(2));
        QCOMPARE(window.commands().scardno(), kd::text::blanks(100));
        kd::ui::MessageBox::clearTestHook();
    }
};

QTEST_MAIN(QuorelSimTest)
#include "test_quorel_sim.moc"
