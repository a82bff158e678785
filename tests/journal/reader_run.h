#pragma once
// Runs the built keydesk-journal. A reader that has not finished after a
// minute is killed and the run shows exit code -1, so a reader that hangs
// fails its test instead of holding up the suite.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace kd::test {

struct ReaderRun {
    int exitCode = -1;
    QString out;
    QString err;
};

inline ReaderRun runReader(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess reader;
    reader.setProcessEnvironment(environment);
    reader.start(QStringLiteral(KD_JOURNAL_READER), arguments);
    ReaderRun run;
    if (!reader.waitForFinished(60000) || reader.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = reader.exitCode();
    run.out = QString::fromUtf8(reader.readAllStandardOutput());
    run.err = QString::fromUtf8(reader.readAllStandardError());
    return run;
}

} // namespace kd::test
