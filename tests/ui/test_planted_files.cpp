// The real programs, each started on a desk where a hostile clerk planted a
// file in place of one it reads: hotel.ini a FIFO, a link to a FIFO, a link
// to /dev/zero or a sparse 8 GiB file; journal.jsonl holding one sparse line
// of 4 GiB. Each must end by itself in bounded time with its clear message,
// never wait, grow or abort. lock and quorel run with KEYDESK_QUIT_AFTER_OPEN,
// so their box goes to standard error and they end once start-up has run.
#include "tests/support/pms_sim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class PlantedFilesTest : public QObject {
    Q_OBJECT

    kd::test::PmsSim pms_;

    // Long enough for a slow machine; a program that waits on a FIFO never ends.
    static constexpr int kEndsWithinMs = 60000;

    enum Plant { kIniFifo, kIniLinkToFifo, kIniLinkToZero, kIniSparse, kJournalHugeLine };

    static bool sparse(const QString& path, off_t size, const QByteArray& before, const QByteArray& after)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        // Text, then a hole of zeros (no line end in it), then text: the hole
        // costs no disk.
        bool made = ::write(fd, before.constData(), static_cast<size_t>(before.size())) == before.size()
                    && ::ftruncate(fd, size) == 0 && ::lseek(fd, 0, SEEK_END) == size
                    && ::write(fd, after.constData(), static_cast<size_t>(after.size())) == after.size();
        return ::close(fd) == 0 && made;
    }

    static bool plant(const QTemporaryDir& folder, const QTemporaryDir& aside, Plant what)
    {
        const QByteArray ini = QFile::encodeName(folder.filePath(QStringLiteral("hotel.ini")));
        const QByteArray fifo = QFile::encodeName(aside.filePath(QStringLiteral("shared.ini")));
        switch (what) {
        case kIniFifo: return ::mkfifo(ini.constData(), 0666) == 0;
        case kIniLinkToFifo: return ::mkfifo(fifo.constData(), 0666) == 0 && ::symlink(fifo.constData(), ini.constData()) == 0;
        case kIniLinkToZero: return ::symlink("/dev/zero", ini.constData()) == 0;
        case kIniSparse:
            return sparse(folder.filePath(QStringLiteral("hotel.ini")), off_t(8) << 30, "[MAIN]\r\nhotel=H001\r\n", "");
        case kJournalHugeLine: {
            QFile f(folder.filePath(QStringLiteral("hotel.ini")));
            if (!f.open(QIODevice::WriteOnly) || f.write("[MAIN]\r\nhotel=H001\r\ndoortype=0\r\n") < 0)
                return false;
            const QByteArray entry("{\"time\":\"2026-01-02T10:00:00.000+08:00\",\"program\":\"lock\","
                                   "\"operation\":\"write\",\"outcome\":\"ok\",\"door\":\"0102\"}\n");
            return sparse(folder.filePath(QStringLiteral("journal.jsonl")), off_t(4) << 30, entry, "\n" + entry);
        }
        }
        return false;
    }

private slots:
    void initTestCase() { QVERIFY2(pms_.isRunning(), qPrintable(pms_.error())); }

    void endsInBoundedTimeWithItsMessage_data()
    {
        QTest::addColumn<int>("plant");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");  // on standard output or error; %1 is the folder
        QTest::addColumn<int>("times");     // how often it is said; 0: at least once

        const QString notRegular = QStringLiteral("无法读取 %1/hotel.ini：不是普通文件");
        const QString tooLarge = QStringLiteral("无法读取 %1/hotel.ini：大小超过上限 64 MiB");
        const struct {
            Plant plant;
            const char* name;
            QString lockSays;
            QString doctorSays;
        } inis[] = {
            {kIniFifo, "hotel.ini a FIFO", notRegular, QStringLiteral("hotel.ini is not a regular file")},
            {kIniLinkToFifo, "hotel.ini a link to a FIFO", notRegular,
             QStringLiteral("hotel.ini is not a regular file")},
            {kIniLinkToZero, "hotel.ini a link to /dev/zero", notRegular,
             QStringLiteral("hotel.ini is not a regular file")},
            {kIniSparse, "hotel.ini a sparse 8 GiB file", tooLarge,
             QStringLiteral("hotel.ini is larger than the 64 MiB the modules read")},
        };
        for (const auto& ini : inis) {
            // The box once, then the window ends as asked.
            QTest::addRow("%s, lock", ini.name) << int(ini.plant) << QStringLiteral(KD_LOCK) << QStringList() << 0
                                                << QStringLiteral("信息: ") + ini.lockSays << 1;
            QTest::addRow("%s, quorel", ini.name) << int(ini.plant) << QStringLiteral(KD_QUOREL) << QStringList() << 0
                                                  << QStringLiteral("信息: ") + ini.lockSays << 1;
            // Nobody to close a box: said on standard error, nothing read or sent.
            QTest::addRow("%s, read", ini.name) << int(ini.plant) << QStringLiteral(KD_READ) << QStringList() << 1
                                                << QStringLiteral("keydesk: ") + ini.lockSays << 1;
            QTest::addRow("%s, keydesk-doctor", ini.name)
                << int(ini.plant) << QStringLiteral(KD_DOCTOR) << QStringList{QStringLiteral("--desk"), QStringLiteral("%1")}
                << 1 << ini.doctorSays << 1;
        }
        // The 4 GiB line is counted as unread; the lines around it are shown.
        QTest::newRow("journal.jsonl with one sparse 4 GiB line, keydesk-journal")
            << int(kJournalHugeLine) << QStringLiteral(KD_JOURNAL)
            << QStringList{QStringLiteral("--folder"), QStringLiteral("%1")} << 0
            << QStringLiteral("1 line could not be read") << 1;
        QTest::newRow("journal.jsonl with one sparse 4 GiB line, keydesk-journal --report")
            << int(kJournalHugeLine) << QStringLiteral(KD_JOURNAL)
            << QStringList{QStringLiteral("--folder"), QStringLiteral("%1"), QStringLiteral("--report"),
                           QStringLiteral("%1/report.html")}
            << 0 << QStringLiteral("2 operations, 0 failed") << 1;
        QTest::newRow("journal.jsonl with one sparse 4 GiB line, keydesk-doctor")
            << int(kJournalHugeLine) << QStringLiteral(KD_DOCTOR)
            << QStringList{QStringLiteral("--desk"), QStringLiteral("%1")} << 0
            << QStringLiteral("%1/journal.jsonl, 4096.0 MiB") << 1;
    }

    void endsInBoundedTimeWithItsMessage()
    {
        QFETCH(int, plant);
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QFETCH(int, times);

        QTemporaryDir folder;
        QTemporaryDir aside;
        QTemporaryDir desk;
        QVERIFY(PlantedFilesTest::plant(folder, aside, Plant(plant)));
        for (QString& arg : args)
            arg.replace(QStringLiteral("%1"), folder.path());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KEYDESK_QUIT_AFTER_OPEN"), QStringLiteral("1"));
        env.insert(QStringLiteral("ENCODER_LIB_DIR"), QStringLiteral(KD_SIMLIB_DIR));
        env.insert(QStringLiteral("CARD_SIM_DIR"), desk.path());
        env.insert(QStringLiteral("PMS_BASE_URL"), pms_.baseUrl());
        env.insert(QStringLiteral("PMS_CA_FILE"), pms_.caFile());
        env.remove(QStringLiteral("KEYDESK_STATE_DIR"));
        env.remove(QStringLiteral("KEYDESK_DESK_DIR"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(folder.path());
        const std::size_t requestsBefore = pms_.requests().size();
        p.start(program, args);
        QVERIFY(p.waitForStarted(10000));
        const bool ended = p.waitForFinished(kEndsWithinMs);
        if (!ended) {
            p.kill();
            p.waitForFinished(10000);
        }
        const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        QVERIFY2(ended, qPrintable(QStringLiteral("did not end: ") + out));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == exitCode, qPrintable(QStringLiteral("exit %1: %2").arg(p.exitCode()).arg(out)));
        const QString message = QString(said).replace(QStringLiteral("%1"), folder.path());
        if (times == 0)
            QVERIFY2(out.contains(message), qPrintable(out));
        else
            QVERIFY2(out.count(message) == times, qPrintable(message + QStringLiteral(" ≠ ") + out));
        // Nothing under a hotel nobody could name goes to the PMS.
        if (plant != kJournalHugeLine)
            QCOMPARE(pms_.requests().size(), requestsBefore);
    }
};

QTEST_GUILESS_MAIN(PlantedFilesTest)
#include "test_planted_files.moc"
