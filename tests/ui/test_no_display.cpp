// Every windowed program started where no window can open - no display named
// at all, or one named that is not there - as over ssh: it ends at once with
// one line and its own status, before it reads or writes hotel.ini, starts an
// encoder host or asks the PMS anything. Qt's own options change nothing.
#include "tests/support/pms_sim.h"
#include "ui/display.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class NoDisplayTest : public QObject {
    Q_OBJECT

    kd::test::PmsSim pms_;

    // An X display number nobody serves: neither its socket nor its lock file.
    static QString absentXDisplay()
    {
        for (int n = 97;; ++n)
            if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
                !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                return QStringLiteral(":%1").arg(n);
    }

    // The desk as the program would use it, with no display in sight.
    QProcessEnvironment deskEnvironment(const QTemporaryDir& desk) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "KEYDESK_STATE_DIR"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("ENCODER_LIB_DIR"), QStringLiteral(KD_SIMLIB_DIR));
        env.insert(QStringLiteral("CARD_SIM_DIR"), desk.path());
        env.insert(QStringLiteral("PMS_BASE_URL"), pms_.baseUrl());
        env.insert(QStringLiteral("PMS_CA_FILE"), pms_.caFile());
        return env;
    }

private slots:
    void initTestCase() { QVERIFY2(pms_.isRunning(), qPrintable(pms_.error())); }

    void endsBeforeAnythingElse_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("display");  // DISPLAY; empty: not set
        QTest::addColumn<QStringList>("args");
        const QString absent = absentXDisplay();
        const QStringList platformOption{QStringLiteral("-platform"), QStringLiteral("offscreen")};
        for (const char* program : {KD_LOCK, KD_READ, KD_QUOREL, KD_TORVANE}) {
            const QString path = QString::fromLocal8Bit(program);
            const QString name = QFileInfo(path).fileName();
            QTest::addRow("%s, no display", qPrintable(name)) << path << QString() << QStringList();
            QTest::addRow("%s, DISPLAY not there", qPrintable(name)) << path << absent << QStringList();
            // Qt's option naming a platform without a display is not taken.
            QTest::addRow("%s -platform offscreen", qPrintable(name)) << path << QString() << platformOption;
        }
    }

    void endsBeforeAnythingElse()
    {
        QFETCH(QString, program);
        QFETCH(QString, display);
        QFETCH(QStringList, args);

        QTemporaryDir folder;
        QTemporaryDir desk;
        const QByteArray hotelIni("[MAIN]\r\nhotel=H001\r\ndoortype=0\r\nDATEMAN=before\r\n");
        {
            QFile f(folder.filePath(QStringLiteral("hotel.ini")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(hotelIni);
        }
        QProcessEnvironment env = deskEnvironment(desk);
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);

        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(folder.path());
        p.start(program, args);
        QVERIFY2(p.waitForFinished(30000), "the program did not end");
        const QByteArray err = p.readAllStandardError();
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), kd::ui::kExitNoDisplay);
        QVERIFY2(err.endsWith('\n') && err.count('\n') == 1, err.constData());
        QVERIFY2(err.contains("DISPLAY"), err.constData());

        QVERIFY(pms_.requests().empty());
        QFile ini(folder.filePath(QStringLiteral("hotel.ini")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QCOMPARE(ini.readAll(), hotelIni);
        // No temporary file, no journal: hotel.ini alone.
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("hotel.ini")});
    }

    // With a display, Qt's options still change nothing: Torvane given a
    // platform that cannot start here opens on the offscreen one all the
    // same, which its set-up's note (no library in an empty folder) shows.
    void torvaneIgnoresQtOptionsWithADisplay()
    {
        QTemporaryDir folder;
        QTemporaryDir desk;
        QTemporaryDir noLibraries;
        QProcessEnvironment env = deskEnvironment(desk);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ENCODER_LIB_DIR"), noLibraries.path());

        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(folder.path());
        p.setReadChannel(QProcess::StandardError);
        p.start(QStringLiteral(KD_TORVANE), {QStringLiteral("-platform"), QStringLiteral("xcb"),
                                             QStringLiteral("-display"), absentXDisplay(),
                                             QStringLiteral("anything")});
        QByteArray err;
        while (!err.contains("NewICDll") && p.waitForReadyRead(30000))
            err += p.readAllStandardError();
        QVERIFY2(err.contains("NewICDll"), err.constData());
        // Still up, the dialog open: nobody is there to close it.
        QCOMPARE(p.state(), QProcess::Running);
        p.kill();
        QVERIFY(p.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(NoDisplayTest)
#include "test_no_display.moc"
