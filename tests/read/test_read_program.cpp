// The read program as the desk runs it: a process started in a folder with
// hotel.ini, the simulated Icdll with a card on the virtual desk, and the PMS
// simulator over HTTPS on 127.0.0.1.
#include "core/settings/settings.h"
#include "tests/support/pms_sim.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <unistd.h>

class ReadProgramTest : public QObject {
    Q_OBJECT

    struct Run {
        QTemporaryDir folder;  // working folder with hotel.ini
        QTemporaryDir desk;    // the virtual encoder desk
        QProcess process;
    };

    static bool cardsim(const QTemporaryDir& desk, const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CARD_SIM_DIR"), desk.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KD_CARDSIM), args);
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    static bool deskSays(const QTemporaryDir& desk, const QByteArray& line)
    {
        QFile f(desk.filePath(QStringLiteral("desk.ini")));
        return f.open(QIODevice::ReadOnly) && f.readAll().split('\n').contains(line);
    }

    static void writeHotelIni(const QTemporaryDir& folder, const QByteArray& content)
    {
        QFile f(folder.filePath(QStringLiteral("hotel.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    static QByteArray dateman(const QTemporaryDir& folder)
    {
        kd::IniSettings ini(folder.filePath(QStringLiteral("hotel.ini")));
        return ini.read("MAIN", "DATEMAN", "<missing>");
    }

    static void start(Run& run, const kd::test::PmsSim& pms)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ENCODER_LIB_DIR"), QStringLiteral(KD_SIMLIB_DIR));
        env.insert(QStringLiteral("CARD_SIM_DIR"), run.desk.path());
        env.insert(QStringLiteral("PMS_BASE_URL"), pms.baseUrl());
        env.insert(QStringLiteral("PMS_CA_FILE"), pms.caFile());
        // The journal goes beside hotel.ini.
        env.remove(QStringLiteral("KEYDESK_STATE_DIR"));
        run.process.setProcessEnvironment(env);
        run.process.setWorkingDirectory(run.folder.path());
        run.process.setProcessChannelMode(QProcess::ForwardedChannels);
        // Arguments are ignored; give one to show it.
        run.process.start(QStringLiteral(KD_READ), {QStringLiteral("--anything")});
        QVERIFY(run.process.waitForStarted(10000));
    }

    // How long a failed read must stay up, after its last step, to count as open.
    static constexpr int kGraceMs = 1500;

private slots:
    void reportsTheCardOnTheDeskAndEndsByItself_data()
    {
        QTest::addColumn<QStringList>("desk");
        QTest::addColumn<QByteArray>("hotelIni");
        QTest::addColumn<QByteArray>("target");
        // A guest card as the issuing module writes it: its door number is
        // the door code's first six digits.
        QTest::newRow("guest card") << QStringList{QStringLiteral("write"), QStringLiteral("0102 0304"),
                                                   QStringLiteral("2024-05-01 00:00:00"),
                                                   QStringLiteral("2024-05-03 12:00:00")}
                                    << QByteArray("[MAIN]\r\nhotel=H001\r\n")
                                    << QByteArray("/newPms/makeCard/readCard?hotelid=H001&doorno=010203");
        // Too short for a door number, and no hotel id: both go out empty.
        QTest::newRow("short data, no hotel") << QStringList{QStringLiteral("data"), QStringLiteral("ABC")}
                                              << QByteArray("[MAIN]\r\ndoortype=0\r\n")
                                              << QByteArray("/newPms/makeCard/readCard?hotelid=&doorno=");
    }

    void reportsTheCardOnTheDeskAndEndsByItself()
    {
        QFETCH(QStringList, desk);
        QFETCH(QByteArray, hotelIni);
        QFETCH(QByteArray, target);

        kd::test::PmsSim pms;
        QVERIFY2(pms.isRunning(), qPrintable(pms.error()));
        Run run;
        QVERIFY(cardsim(run.desk, desk));
        writeHotelIni(run.folder, hotelIni);

        start(run, pms);
        QVERIFY2(run.process.waitForFinished(30000), "read did not end by itself");
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        // 0 tells whoever started read that the PMS has the report.
        QCOMPARE(run.process.exitCode(), 0);

        const auto requests = pms.requests();
        QCOMPARE(requests.size(), size_t(1));
        QCOMPARE(requests[0].method, QByteArray("POST"));
        // The exact address: nothing of the card number goes out.
        QCOMPARE(requests[0].target, target);
        QCOMPARE(requests[0].bodyLength, qint64(0));
        QCOMPARE(dateman(run.folder), QByteArray("OK"));

        // The journal: the card read, then its report taken by the PMS.
        QFile journal(run.folder.filePath(QStringLiteral("journal.jsonl")));
        QVERIFY(journal.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = journal.readAll().split('\n');
        QCOMPARE(lines.size(), 3);  // two lines and the empty text after the last
        const QJsonObject read = QJsonDocument::fromJson(lines[0]).object();
        const QJsonObject report = QJsonDocument::fromJson(lines[1]).object();
        QCOMPARE(read.value(QStringLiteral("operation")).toString(), QStringLiteral("read"));
        QCOMPARE(read.value(QStringLiteral("outcome")).toString(), QStringLiteral("ok"));
        QVERIFY(!read.value(QStringLiteral("card_no")).toString().isEmpty());
        QCOMPARE(report.value(QStringLiteral("operation")).toString(), QStringLiteral("report"));
        QCOMPARE(report.value(QStringLiteral("pms_status")).toInt(), 200);
        // read knows the door number, never the room the clerk knows.
        QCOMPARE(report.value(QStringLiteral("door")).toString().toLatin1(),
                 QUrlQuery(QString::fromLatin1(target.mid(target.indexOf('?') + 1))).queryItemValue(QStringLiteral("doorno")).toLatin1());
        QVERIFY(!report.contains(QStringLiteral("room")));
        QVERIFY(!read.contains(QStringLiteral("room")));
    }

    // What the desk adds to a read (the journal, the DATEMAN trace) never
    // holds it up: in a desk folder the clerk cannot write (hotel.ini can be)
    // read still reports and ends by itself, telling of the journal on
    // standard error only, once; with the journal off nothing is made beside
    // hotel.ini; a hotel.ini the clerk cannot write loses the trace, said
    // once on standard error, and no box waits for anyone.
    void deskFolderAddsNothingAndHoldsNothingUp_data()
    {
        QTest::addColumn<bool>("folderWritable");
        QTest::addColumn<bool>("iniWritable");
        QTest::addColumn<QString>("journal");  // KEYDESK_JOURNAL
        QTest::addColumn<int>("journalNotes");  // lines on standard error naming journal.jsonl
        QTest::newRow("folder the clerk cannot write") << false << true << QString() << 1;
        QTest::newRow("journal off") << true << true << QStringLiteral("no") << 0;
        QTest::newRow("hotel.ini the clerk cannot write") << true << false << QStringLiteral("no") << 0;
    }

    void deskFolderAddsNothingAndHoldsNothingUp()
    {
        QFETCH(bool, folderWritable);
        QFETCH(bool, iniWritable);
        QFETCH(QString, journal);
        QFETCH(int, journalNotes);

        kd::test::PmsSim pms;
        QVERIFY2(pms.isRunning(), qPrintable(pms.error()));
        Run run;
        QVERIFY(cardsim(run.desk, {QStringLiteral("data"), QStringLiteral("ABCD123456XYZ")}));
        writeHotelIni(run.folder, "[MAIN]\r\nhotel=H001\r\n");
        // The clerk is "nobody" when the test runs as root: everything the
        // program must reach is opened to others, all but the desk folder.
        QTemporaryDir trust;
        const QString ca = trust.filePath(QStringLiteral("pms-ca.pem"));
        QVERIFY(QFile::copy(pms.caFile(), ca));
        const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        const auto all = QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup | QFile::WriteGroup |
                         QFile::ReadOther | QFile::WriteOther;
        QVERIFY(QFile::setPermissions(trust.path(), open) && QFile::setPermissions(ca, open));
        QVERIFY(QFile::setPermissions(run.desk.path(), open | QFile::WriteGroup | QFile::WriteOther));
        for (const QString& file : QDir(run.desk.path()).entryList(QDir::Files))
            QVERIFY(QFile::setPermissions(run.desk.filePath(file), all));
        QVERIFY(QFile::setPermissions(run.folder.filePath(QStringLiteral("hotel.ini")),
                                      iniWritable ? all : QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(QFile::setPermissions(run.folder.path(), folderWritable ? open | QFile::WriteOther | QFile::WriteGroup
                                                                        : open & ~QFile::WriteOwner));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ENCODER_LIB_DIR"), QStringLiteral(KD_SIMLIB_DIR));
        env.insert(QStringLiteral("CARD_SIM_DIR"), run.desk.path());
        env.insert(QStringLiteral("PMS_BASE_URL"), pms.baseUrl());
        env.insert(QStringLiteral("PMS_CA_FILE"), ca);
        env.remove(QStringLiteral("KEYDESK_STATE_DIR"));
        env.insert(QStringLiteral("KEYDESK_JOURNAL"), journal);
        run.process.setProcessEnvironment(env);
        run.process.setWorkingDirectory(run.folder.path());
        if (::geteuid() == 0) {
            env.insert(QStringLiteral("HOME"), trust.path());
            run.process.setProcessEnvironment(env);
            run.process.setChildProcessModifier([] {
                constexpr uid_t kNobody = 65534;
                if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                    ::_exit(125);
            });
        }
        run.process.start(QStringLiteral(KD_READ), QStringList());
        QVERIFY(run.process.waitForStarted(10000));
        const bool ended = run.process.waitForFinished(30000);
        const QString errors = QString::fromUtf8(run.process.readAllStandardError());
        if (!ended)
            run.process.kill();
        QVERIFY2(ended, qPrintable(QStringLiteral("read did not end by itself: ") + errors));
        QCOMPARE(run.process.exitCode(), 0);
        QCOMPARE(pms.requests().size(), size_t(1));
        QCOMPARE(dateman(run.folder), iniWritable ? QByteArray("OK") : QByteArray("<missing>"));
        QCOMPARE(int(errors.count(QStringLiteral("hotel.ini"))), iniWritable ? 0 : 1);
        QCOMPARE(QDir(run.folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("hotel.ini")});
        QCOMPARE(int(errors.count(QStringLiteral("journal.jsonl"))), journalNotes);
        QVERIFY(QFile::setPermissions(run.folder.path(), open | QFile::WriteOwner));
    }

    void failureKeepsTheWindowOpen_data()
    {
        QTest::addColumn<QStringList>("desk");
        QTest::addColumn<QString>("pmsMode");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QByteArray>("dateman");
        QTest::addColumn<bool>("portLeftOpen");
        // No card: ReadData fails silently and the port stays open as the
        // library left it; the PMS hears nothing.
        QTest::newRow("no card") << QStringList{QStringLiteral("take")} << QStringLiteral("normal") << 0
                                 << QByteArray("<missing>") << true;
        // The PMS refuses the report: its page is kept, the window stays for a retry.
        QTest::newRow("PMS answers 404") << QStringList{QStringLiteral("data"), QStringLiteral("ABCD123456XYZ")}
                                         << QStringLiteral("404") << 1 << QByteArray("404 Not Found") << false;
    }

    void failureKeepsTheWindowOpen()
    {
        QFETCH(QStringList, desk);
        QFETCH(QString, pmsMode);
        QFETCH(int, requests);
        QFETCH(QByteArray, dateman);
        QFETCH(bool, portLeftOpen);

        kd::test::PmsSim pms;
        QVERIFY2(pms.isRunning(), qPrintable(pms.error()));
        QVERIFY(pms.setMode(pmsMode));
        Run run;
        // The port starts the other way from how the read must leave it.
        QVERIFY(cardsim(run.desk, {QStringLiteral("port"), portLeftOpen ? QStringLiteral("closed") : QStringLiteral("open")}));
        QVERIFY(cardsim(run.desk, desk));
        writeHotelIni(run.folder, "[MAIN]\r\nhotel=H001\r\n");

        start(run, pms);
        // Wait for the read to get as far as it can, however slow the machine...
        const QFile journal(run.folder.filePath(QStringLiteral("journal.jsonl")));
        QTRY_VERIFY_WITH_TIMEOUT(deskSays(run.desk, portLeftOpen ? "port=open" : "port=closed")
                                     && int(pms.requests().size()) == requests
                                     && this->dateman(run.folder).contains(dateman) && journal.exists(),
                                 30000);
        // ...then it must still be there, waiting for the clerk.
        QVERIFY2(!run.process.waitForFinished(kGraceMs), "read ended although it failed");
        QCOMPARE(run.process.state(), QProcess::Running);
        run.process.kill();
        run.process.waitForFinished(10000);
        QCOMPARE(int(pms.requests().size()), requests);
    }
};

QTEST_GUILESS_MAIN(ReadProgramTest)
#include "test_read_program.moc"
