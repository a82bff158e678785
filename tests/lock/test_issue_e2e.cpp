// One card issued the way a clerk does it: the real window with hotel.ini in
// a temporary folder, the PMS simulator over HTTPS on 127.0.0.1 and the
// simulated LockSDK loaded through the real loader, with a blank card laid on
// a temporary virtual desk.
#include "core/app/application.h"
#include "core/encoder/direct_caller.h"
#include "core/encoder/jobs.h"
#include "core/pms/pms.h"
#include "core/settings/settings.h"
#include "lock/lock_window.h"
#include "tests/support/pms_sim.h"
#include "ui/data_form_view.h"
#include "ui/messagebox.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace {

QByteArray cardsim(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(KD_CARDSIM_PATH), args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qWarning() << "cardsim" << args << "failed:" << p.readAllStandardError();
    return p.readAllStandardOutput();
}

} // namespace

class IssueEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void cardForTheOrderLandsOnTheDeskAndIsReported()
    {
        QTemporaryDir desk;
        QTemporaryDir folder;
        QVERIFY(desk.isValid() && folder.isValid());
        qputenv("CARD_SIM_DIR", QFile::encodeName(desk.path()));
        cardsim({QStringLiteral("lay")});

        const QDate today = QDate::currentDate();
        const QDate leave = today.addDays(3);
        kd::test::PmsSim sim({QStringLiteral("--checkout"), leave.toString(u"yyyyMMdd") + QStringLiteral("1200"),
                              QStringLiteral("--door-code"), QStringLiteral("0012030001"),
                              QStringLiteral("--room"), QStringLiteral("1203")});
        QVERIFY2(sim.isRunning(), qPrintable(sim.error()));

        const QString ini = QDir(folder.path()).filePath(QStringLiteral("hotel.ini"));
        {
            QFile f(ini);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[MAIN]\r\nhotel=H001\r\ndoortype=0\r\n");
        }
        // Wired as lock's main wires it.
        kd::IniSettings settings(ini);
        const auto transport = kd::pms::makeCurlTransport(sim.config());
        kd::pms::DatemanTrace trace(*transport, settings,
                                    [](const kd::Error& e) { kd::ui::MessageBox::error(nullptr, e); });
        const auto pms = kd::pms::makePms(trace);
        kd::enc::DirectCaller lockSdk("LockSDK");
        const auto encoder = kd::enc::makeLockSdk(lockSdk);
        kd::app::Application app(kd::app::Module::Lock);

        std::vector<kd::ui::ShownMessage> boxes;
        kd::ui::MessageBox::setTestHook([&](const kd::ui::ShownMessage& m) { boxes.push_back(m); });
        kd::lock::LockWindow window(app, settings, *pms, *encoder);
        window.show();

        auto* form = window.findChild<kd::ui::DataFormView*>(QStringLiteral("dw_1"));
        QTRY_COMPARE(form->shownText("roomno"), QStringLiteral("1203"));
        QTRY_VERIFY(!window.commandRunning());
        QCOMPARE(form->shownText("leave_date"), leave.toString(u"yyyy-MM-dd"));
        QCOMPARE(form->shownText("leave_time"), QStringLiteral("12:00"));

        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cb_1")), Qt::LeftButton);
        // The card is written on the window's command thread.
        QTRY_VERIFY(window.commandRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!window.commandRunning(), 20000);
        kd::ui::MessageBox::clearTestHook();

        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("st_1"))->text(), QStringLiteral("写卡成功！"));
        QVERIFY2(boxes.empty(), boxes.empty() ? "" : qPrintable(boxes.front().title + boxes.front().text));

        const QByteArray shown = cardsim({QStringLiteral("show")});
        QVERIFY2(shown.contains("\ncard=written\n"), shown.constData());
        QVERIFY(shown.contains("\ncard.door=0012030001\n"));
        QVERIFY(shown.contains("\ncard.in=" + today.toString(u"yyyy-MM-dd").toLatin1() + " 00:00:00\n"));
        QVERIFY(shown.contains("\ncard.out=" + leave.toString(u"yyyy-MM-dd").toLatin1() + " 12:00:00\n"));

        const auto requests = sim.requests();
        QCOMPARE(requests.size(), size_t{2});
        QCOMPARE(requests[0].method, QByteArrayLiteral("GET"));
        QCOMPARE(requests[1].method, QByteArrayLiteral("POST"));
        QCOMPARE(requests[1].target,
                 QByteArrayLiteral("/newPms/makeCard/saveRoomNo?id=H001&doorno=0012030001%20%20%20"));
    }
};

QTEST_MAIN(IssueEndToEnd)
#include "test_issue_e2e.moc"
