// One card issued the way a clerk does it: the real window with hotel.ini in
// a temporary folder, the PMS simulator over HTTPS on 127.0.0.1 and the
// simulated LockSDK loaded through the real loader, with a blank card laid on
// a temporary virtual desk.
#include "core/app/application.h"
#include "core/encoder/direct_caller.h"
#include "core/encoder/jobs.h"
#include "core/journal/journal.h"
#include "core/pms/pms.h"
#include "core/pms/report_queue.h"
#include "core/settings/desk_settings.h"
#include "core/settings/settings.h"
#include "lock/card_reports.h"
#include "lock/lock_window.h"
#include "tests/support/pms_sim.h"
#include "ui/data_form_view.h"
#include "ui/messagebox.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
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

// A desk for one test: the simulated encoder's folder with a blank card on it,
// and the desk folder with hotel.ini as a desk PC has it.
struct TempDesk {
    QTemporaryDir encoder;
    QTemporaryDir folder;
    QString ini;
    bool ready = false;

    TempDesk()
    {
        if (!encoder.isValid() || !folder.isValid())
            return;
        qputenv("CARD_SIM_DIR", QFile::encodeName(encoder.path()));
        cardsim({QStringLiteral("lay")});
        ini = folder.filePath(QStringLiteral("hotel.ini"));
        QFile f(ini);
        ready = f.open(QIODevice::WriteOnly) && f.write("[MAIN]\r\nhotel=H001\r\ndoortype=0\r\n") > 0;
    }
};

// pms-sim's order for room 1203.
const QStringList kOrder{QStringLiteral("--door-code"), QStringLiteral("0012030001"), QStringLiteral("--room"),
                         QStringLiteral("1203")};

} // namespace

class IssueEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void cardForTheOrderLandsOnTheDeskAndIsReported()
    {
        TempDesk desk;
        QVERIFY(desk.ready);
        const QDate today = QDate::currentDate();
        const QDate leave = today.addDays(3);
        kd::test::PmsSim sim(QStringList{QStringLiteral("--checkout"), leave.toString(u"yyyyMMdd") + QStringLiteral("1200")} +
                             kOrder);
        QVERIFY2(sim.isRunning(), qPrintable(sim.error()));

        // Wired as lock's main wires it.
        kd::IniSettings ini(desk.ini);
        kd::DeskSettings settings(ini);
        const auto client = kd::pms::makeClient(sim.config());
        kd::pms::DatemanTrace pms(*client, settings,
                                  [](const kd::Error& e) { kd::ui::MessageBox::error(nullptr, e); });
        kd::journal::NoRecorder noJournal;
        kd::lock::DirectReports reports(pms, noJournal);
        kd::enc::DirectCaller lockSdk("LockSDK");
        const auto encoder = kd::enc::makeLockSdk(lockSdk);
        kd::app::Application app;

        std::vector<kd::ui::ShownMessage> boxes;
        kd::ui::MessageBox::setTestHook([&](const kd::ui::ShownMessage& m) { boxes.push_back(m); });
        kd::lock::LockWindow window(app, {settings, pms, *encoder, reports, noJournal});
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

    // A card the encoder silently writes wrong is caught by reading it back:
    // the clerk cancels it at once and the PMS hears nothing of it.
    void corruptWriteIsCaughtAndCancelledBeforeItIsHandedOver()
    {
        TempDesk desk;
        QVERIFY(desk.ready);
        cardsim({QStringLiteral("corrupt"), QStringLiteral("door"), QStringLiteral("9999")});
        kd::test::PmsSim sim(kOrder);
        QVERIFY2(sim.isRunning(), qPrintable(sim.error()));
        kd::IniSettings ini(desk.ini);
        kd::DeskSettings settings(ini);
        const auto pms = kd::pms::makeClient(sim.config());
        kd::journal::NoRecorder noJournal;
        kd::lock::DirectReports reports(*pms, noJournal);
        kd::enc::DirectCaller lockSdk("LockSDK");
        const auto encoder = kd::enc::makeLockSdk(lockSdk);
        kd::app::Application app;
        std::vector<kd::ui::ShownMessage> boxes;
        kd::ui::MessageBox::setTestHook([&](const kd::ui::ShownMessage& m) { boxes.push_back(m); });
        kd::ui::MessageBox::setTestAnswer(true);
        kd::lock::LockWindow window(app, {settings, *pms, *encoder, reports, noJournal, true});
        window.show();
        QTRY_COMPARE(window.findChild<kd::ui::DataFormView*>(QStringLiteral("dw_1"))->shownText("roomno"),
                     QStringLiteral("1203"));
        QTRY_VERIFY_WITH_TIMEOUT(!window.commandRunning(), 20000);
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cb_1")), Qt::LeftButton);
        QTRY_VERIFY(window.commandRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!window.commandRunning(), 20000);
        kd::ui::MessageBox::clearTestHook();

        QCOMPARE(boxes.size(), size_t{1});
        QVERIFY2(boxes[0].text.startsWith(QStringLiteral("卡片校验失败：门号 9999 ≠ 0012030001")), qPrintable(boxes[0].text));
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("st_1"))->text(), QString());
        QTRY_COMPARE(window.findChild<QLabel*>(QStringLiteral("st_notice"))->text(), QStringLiteral("卡片校验失败，卡已注销"));
        QVERIFY(cardsim({QStringLiteral("show")}).contains("\ncard=blank\n"));
        QCOMPARE(sim.requests().size(), size_t{1});  // the door-card order only
    }

    // A report kept from before and a PMS slow to take it: the order is in
    // the form as soon as getDoorCard is answered, 制卡 writes a card without
    // waiting for the resend, and once the PMS answers both reports go out,
    // each answer traced as the latest.
    void aSlowResendHoldsUpNothing()
    {
        TempDesk desk;
        QVERIFY(desk.ready);
        kd::IniSettings ini(desk.ini);
        kd::DeskSettings settings(ini);
        kd::pms::ReportQueue queue(desk.folder.filePath(QStringLiteral("reports")));
        QVERIFY(queue.add("H001", "0012030001", QStringLiteral("1203")).ok());
        kd::test::PmsSim sim(kOrder);
        QVERIFY2(sim.isRunning(), qPrintable(sim.error()));
        QVERIFY(sim.hold("saveRoomNo"));
        const auto client = kd::pms::makeClient(sim.config(60000));
        kd::pms::DatemanTrace trace(*client, settings, [](const kd::Error& e) { qWarning() << e.message.c_str(); });
        kd::journal::NoRecorder noJournal;
        kd::lock::QueuedReports reports(trace, trace, queue, noJournal);
        kd::enc::DirectCaller lockSdk("LockSDK");
        const auto encoder = kd::enc::makeLockSdk(lockSdk);
        kd::app::Application app;
        std::vector<kd::ui::ShownMessage> boxes;
        kd::ui::MessageBox::setTestHook([&](const kd::ui::ShownMessage& m) { boxes.push_back(m); });
        kd::lock::LockWindow window(app, {settings, trace, *encoder, reports, noJournal});
        window.show();

        QTRY_COMPARE(window.findChild<kd::ui::DataFormView*>(QStringLiteral("dw_1"))->shownText("roomno"),
                     QStringLiteral("1203"));
        QTRY_VERIFY(!window.commandRunning());
        // The kept report is on its way, held by the PMS.
        QTRY_COMPARE(sim.requests().size(), size_t{2});
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cb_1")), Qt::LeftButton);
        QTRY_VERIFY(window.commandRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!window.commandRunning(), 20000);
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("st_1"))->text(), QStringLiteral("写卡成功！"));
        QVERIFY(cardsim({QStringLiteral("show")}).contains("\ncard=written\n"));
        QTRY_COMPARE(window.findChild<QLabel*>(QStringLiteral("st_notice"))->text(), QStringLiteral("待发报告 2 份"));

        QVERIFY(sim.hold(QByteArray()));
        QTRY_COMPARE_WITH_TIMEOUT(window.findChild<QLabel*>(QStringLiteral("st_notice"))->text(), QString(), 20000);
        kd::ui::MessageBox::clearTestHook();
        QVERIFY2(boxes.empty(), boxes.empty() ? "" : qPrintable(boxes.front().text));
        QVERIFY(queue.all().empty());
        const auto requests = sim.requests();
        QCOMPARE(requests.size(), size_t{3});
        for (size_t i = 1; i < 3; ++i)
            QCOMPARE(requests[i].path, QByteArrayLiteral("/newPms/makeCard/saveRoomNo"));
        QCOMPARE(ini.read("MAIN", "DATEMAN", "<missing>"), QByteArrayLiteral("OK"));
    }

    // The PMS goes away after start-up: three cards are written and their
    // reports kept; with the PMS back, the next start of the module delivers
    // exactly those three, in order, and the journal tells the whole story.
    void reportsSurviveAnOutageAndGoOutAtTheNextStart()
    {
        TempDesk desk;
        QVERIFY(desk.ready);
        kd::IniSettings ini(desk.ini);
        kd::journal::Journal journal(desk.folder.path().toStdString());
        kd::journal::JournalRecorder recorder(journal, [](const kd::Error& e) { qWarning() << e.message.c_str(); });
        kd::pms::ReportQueue queue(desk.folder.filePath(QStringLiteral("reports")));
        kd::enc::DirectCaller lockSdk("LockSDK");
        const auto encoder = kd::enc::makeLockSdk(lockSdk);
        kd::app::Application app;
        std::vector<kd::ui::ShownMessage> boxes;
        kd::ui::MessageBox::setTestHook([&](const kd::ui::ShownMessage& m) { boxes.push_back(m); });

        // One start of the module against `sim`, wired as main wires it; it
        // ends once the notice line says `notice`.
        const auto run = [&](std::unique_ptr<kd::test::PmsSim>& sim, int cards, const QString& notice) {
            kd::DeskSettings settings(ini);
            const auto client = kd::pms::makeClient(sim->config(3000));
            kd::pms::DatemanTrace trace(*client, settings, [](const kd::Error& e) { qWarning() << e.message.c_str(); });
            kd::lock::QueuedReports reports(trace, trace, queue, recorder);
            kd::lock::LockWindow window(app, {settings, trace, *encoder, reports, recorder});
            window.show();
            auto* form = window.findChild<kd::ui::DataFormView*>(QStringLiteral("dw_1"));
            QTRY_COMPARE(form->shownText("roomno"), QStringLiteral("1203"));
            QTRY_VERIFY_WITH_TIMEOUT(!window.commandRunning(), 20000);
            if (cards > 0)
                sim.reset();  // the PMS goes away
            for (int i = 0; i < cards; ++i) {
                cardsim({QStringLiteral("lay")});
                QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cb_1")), Qt::LeftButton);
                QTRY_VERIFY(window.commandRunning());
                QTRY_VERIFY_WITH_TIMEOUT(!window.commandRunning(), 20000);
            }
            QCOMPARE(window.findChild<QLabel*>(QStringLiteral("st_1"))->text(),
                     cards > 0 ? QStringLiteral("写卡成功！") : QString());
            QTRY_COMPARE_WITH_TIMEOUT(window.findChild<QLabel*>(QStringLiteral("st_notice"))->text(), notice, 20000);
        };

        // A kept report is no failure the clerk must acknowledge: no box,
        // only the count on the notice line.
        auto sim = std::make_unique<kd::test::PmsSim>(kOrder);
        QVERIFY2(sim->isRunning(), qPrintable(sim->error()));
        run(sim, 3, QStringLiteral("待发报告 3 份"));
        QVERIFY2(boxes.empty(), boxes.empty() ? "" : qPrintable(boxes.front().text));
        QCOMPARE(queue.all().size(), size_t{3});

        sim = std::make_unique<kd::test::PmsSim>(kOrder);
        QVERIFY2(sim->isRunning(), qPrintable(sim->error()));
        boxes.clear();
        run(sim, 0, QString());
        kd::ui::MessageBox::clearTestHook();
        QVERIFY(boxes.empty());
        QVERIFY(queue.all().empty());
        const auto requests = sim->requests();
        QCOMPARE(requests.size(), size_t{4});
        QCOMPARE(requests[0].method, QByteArrayLiteral("GET"));
        for (size_t i = 1; i < 4; ++i)
            QCOMPARE(requests[i].target,
                     QByteArrayLiteral("/newPms/makeCard/saveRoomNo?id=H001&doorno=0012030001%20%20%20"));

        // The journal: three cards written, three reports kept, three delivered.
        QFile lines(QString::fromStdString(journal.file().string()));
        QVERIFY(lines.open(QIODevice::ReadOnly));
        QStringList steps;
        while (!lines.atEnd()) {
            const QJsonObject o = QJsonDocument::fromJson(lines.readLine()).object();
            QVERIFY(!o.isEmpty());
            if (o.value(QStringLiteral("operation")) == QStringLiteral("write") ||
                o.value(QStringLiteral("outcome")) != QStringLiteral("queued") ||
                o.value(QStringLiteral("operation")) == QStringLiteral("report"))
                steps << o.value(QStringLiteral("operation")).toString() + QLatin1Char(':') +
                             o.value(QStringLiteral("outcome")).toString();
        }
        QCOMPARE(steps.join(QLatin1Char(' ')),
                 QStringLiteral("write:ok report:queued write:ok report:queued write:ok report:queued "
                                "report-resent:ok report-resent:ok report-resent:ok"));
    }
};

QTEST_MAIN(IssueEndToEnd)
#include "test_issue_e2e.moc"
