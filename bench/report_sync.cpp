// A card's report kept before the card is written and settled after it:
// what that costs per card, against the least a durable keep can cost.
//
//   report_sync keep   FOLDER N   N cards: keep pending (synced, the folder
//                                 synced), settle, remove - as lock does
//   report_sync floor  FOLDER N   N times: write a file of the same size,
//                                 sync it, rename it, sync the folder
#include "core/pms/report_queue.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

int keep(const QString& folder, int n)
{
    kd::pms::ReportQueue queue(folder);
    for (int i = 0; i < n; ++i) {
        kd::Result<kd::pms::QueuedReport> pending = queue.add("H001", "0012030001", QStringLiteral("1203"), true);
        if (!pending) {
            std::fprintf(stderr, "%s\n", pending.error().message.c_str());
            return 1;
        }
        pending->pending = false;
        if (!queue.rewrite(*pending) || !queue.remove(pending->id))
            return 1;
    }
    return 0;
}

// The same bytes twice (pending, then settled), each synced and renamed into
// a synced folder, then removed.
int floor(const QString& folder, int n)
{
    const std::string dir = QFile::encodeName(folder).toStdString();
    const std::string text(140, 'x');
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dirFd < 0)
        return 1;
    for (int i = 0; i < n; ++i) {
        for (int pass = 0; pass < 2; ++pass) {
            const int fd = ::openat(dirFd, ".r.tmp", O_WRONLY | O_CREAT | O_TRUNC, 0640);
            if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::fsync(fd) != 0)
                return 1;
            ::close(fd);
            if (::renameat(dirFd, ".r.tmp", dirFd, "r.report") != 0 || ::fsync(dirFd) != 0)
                return 1;
        }
        if (::unlinkat(dirFd, "r.report", 0) != 0)
            return 1;
    }
    ::close(dirFd);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(folder);
    const int n = std::atoi(argv[3]);
    const std::string what = argv[1];
    return what == "keep" ? keep(folder, n) : what == "floor" ? floor(folder, n) : 2;
}
