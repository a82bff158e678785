#include "core/pms/report_queue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kd::pms {

namespace {

constexpr int kQueueError = kCannotKeep;
const QString kSuffix = QStringLiteral(".report");

Error fileError(const QString& file, const QString& reason)
{
    return Error{kQueueError, QStringLiteral("待发报告文件 %1 无法保存：%2").arg(file, reason).toStdString()};
}

// One kept report, or nothing when its file cannot be read as one.
std::optional<QueuedReport> readReport(const QString& path, const QString& id)
{
    QFile f(path);
    const QJsonObject o = f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    const QString pathAndQuery = o.value(QStringLiteral("path_and_query")).toString();
    const QString method = o.value(QStringLiteral("method")).toString();
    if (pathAndQuery.isEmpty() || (method != QLatin1String("GET") && method != QLatin1String("POST")))
        return std::nullopt;
    QueuedReport r;
    r.id = id;
    r.made = QDateTime::fromString(o.value(QStringLiteral("made")).toString(), Qt::ISODateWithMs);
    r.request = {method == QLatin1String("GET") ? Method::Get : Method::Post, pathAndQuery.toLatin1()};
    r.room = o.value(QStringLiteral("room")).toString();
    r.orderRoom = o.value(QStringLiteral("order_room")).toString();
    r.refusedStatus = o.value(QStringLiteral("refused_status")).toInt();
    return r;
}

QStringList reportNames(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name);
}

} // namespace

ReportQueue::ReportQueue(QString folder) : folder_(std::move(folder)) {}

QString ReportQueue::fileOf(const QString& id) const
{
    return QDir(folder_).filePath(id + kSuffix);
}

Result<QueuedReport> ReportQueue::add(const Request& request, const QString& room, const QString& orderRoom)
{
    static std::atomic<int> counter{0};
    QueuedReport report;
    report.made = QDateTime::currentDateTimeUtc();
    // Time first so that names sort in the order reports were made; the
    // process and a counter keep two desks' modules and two quick cards apart.
    report.id = QStringLiteral("%1-%2-%3")
                    .arg(report.made.toMSecsSinceEpoch(), 16, 10, QLatin1Char('0'))
                    .arg(QCoreApplication::applicationPid())
                    .arg(counter.fetch_add(1), 4, 10, QLatin1Char('0'));
    report.request = request;
    report.room = room;
    report.orderRoom = orderRoom;
    if (!QDir().mkpath(folder_))
        return fileError(folder_, QStringLiteral("无法建立文件夹"));
    if (Status saved = save(report); !saved)
        return saved.error();
    return report;
}

Status ReportQueue::save(const QueuedReport& report) const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), report.id);
    o.insert(QStringLiteral("made"), report.made.toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("method"), report.request.method == Method::Get ? QStringLiteral("GET")
                                                                            : QStringLiteral("POST"));
    // The path and query are percent-encoded ASCII: kept byte for byte.
    o.insert(QStringLiteral("path_and_query"), QString::fromLatin1(report.request.pathAndQuery));
    o.insert(QStringLiteral("room"), report.room);
    if (!report.orderRoom.isEmpty())
        o.insert(QStringLiteral("order_room"), report.orderRoom);
    if (report.refusedStatus != 0)
        o.insert(QStringLiteral("refused_status"), report.refusedStatus);

    const QString file = fileOf(report.id);
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return fileError(file, out.errorString());
    out.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
    // commit() flushes the temporary file to disk and renames it over.
    if (!out.commit())
        return fileError(file, out.errorString());
    return {};
}

std::vector<QueuedReport> ReportQueue::all(QStringList* problems) const
{
    std::vector<QueuedReport> reports;
    for (const QString& name : reportNames(folder_)) {
        const QString id = name.chopped(kSuffix.size());
        if (std::optional<QueuedReport> r = readReport(fileOf(id), id))
            reports.push_back(std::move(*r));
        else if (problems)
            problems->append(fileOf(id));
    }
    return reports;
}

Status ReportQueue::remove(const QString& id)
{
    QFile f(fileOf(id));
    if (!f.remove() && f.exists())
        return Error{kQueueError, QStringLiteral("已送达的报告 %1 无法从待发队列删除：%2（它会再发一次）")
                                      .arg(f.fileName(), f.errorString())
                                      .toStdString()};
    return {};
}

SendingTurn::~SendingTurn()
{
    if (fd_ >= 0)
        ::close(fd_);  // ends the lock
}

Result<SendingTurn> ReportQueue::takeTurn(int waitMs) const
{
    const int fd = ::open(QFile::encodeName(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const auto lockError = [this] {
        return Error{kCannotKeep, QStringLiteral("待发报告文件夹 %1 无法加锁：%2")
                                      .arg(folder_, QString::fromLocal8Bit(std::strerror(errno)))
                                      .toStdString()};
    };
    if (fd < 0)
        return lockError();
    SendingTurn turn(fd);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return lockError();
        if (std::chrono::steady_clock::now() >= until)
            return Error{kOtherSending, "另一个窗口正在向 PMS 发送待发报告"};
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return turn;
}

bool ReportQueue::isEmpty() const { return reportNames(folder_).isEmpty(); }

Status ReportQueue::markRefused(const QString& id, int status)
{
    std::optional<QueuedReport> r = readReport(fileOf(id), id);
    if (!r)
        return {};
    r->refusedStatus = status;
    return save(*r);
}

} // namespace kd::pms
