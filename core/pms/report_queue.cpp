#include "core/pms/report_queue.h"
#include "core/pms/transport.h"

#include "core/platform/atomic_replace.h"
#include "core/platform/file.h"
#include "core/platform/file_lock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>

namespace kd::pms {

namespace {

const QByteArray kSuffix = QByteArrayLiteral(".report");
constexpr qsizetype kMaxDoorBytes = 13;

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The folder itself, never a link standing in its place.
platform::File openFolder(const QString& folder) { return platform::openFolder(QFile::encodeName(folder).toStdString()); }

int nativeFd(const platform::File& f) { return static_cast<int>(f.native()); }

QByteArray fileName(const QString& id) { return QFile::encodeName(id) + kSuffix; }

QString pathOf(const QString& folder, const QByteArray& name) { return QDir(folder).filePath(QFile::decodeName(name)); }

Error keepError(const QString& file, const QString& reason)
{
    return Error{kCannotKeep, QStringLiteral("待发报告文件 %1 无法保存：%2").arg(file, reason).toStdString()};
}

// The hotel id and the door code are GBK bytes, which a JSON text cannot
// carry as they are: they are kept percent-encoded, byte for byte, so they
// come back exactly, and an ASCII door code still reads as itself.
QString storedForm(const QByteArray& bytes) { return QString::fromLatin1(bytes.toPercentEncoding()); }

// Only the form storedForm() writes is taken, so a text cannot mean two things.
std::optional<QByteArray> fromStoredForm(const QJsonValue& v)
{
    if (!v.isString())
        return std::nullopt;
    const QString text = v.toString();
    const QByteArray ascii = text.toLatin1();
    if (QString::fromLatin1(ascii) != text)
        return std::nullopt;
    QByteArray bytes = QByteArray::fromPercentEncoding(ascii);
    if (bytes.toPercentEncoding() != ascii)
        return std::nullopt;
    return bytes;
}

// What makes a hotel id or a door code unfit for a kept report; empty when fit.
QString hotelProblem(const QByteArray& hotel)
{
    if (hotel.isEmpty())
        return QStringLiteral("酒店编号为空");
    if (hotel.contains('\r') || hotel.contains('\n') || hotel.contains('\0'))
        return QStringLiteral("酒店编号含有换行或空字符");
    return {};
}

QString doorProblem(const QByteArray& door)
{
    if (door.isEmpty() || door.size() > kMaxDoorBytes)
        return QStringLiteral("门号长度不是 1 到 %1 字节").arg(kMaxDoorBytes);
    if (std::any_of(door.begin(), door.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return QStringLiteral("门号含有控制字符");
    return {};
}

QByteArray serialise(const QueuedReport& r)
{
    QJsonObject o;
    o.insert(QStringLiteral("call"), QStringLiteral("saveRoomNo"));
    o.insert(QStringLiteral("hotel"), storedForm(r.hotel));
    o.insert(QStringLiteral("door"), storedForm(r.door));
    o.insert(QStringLiteral("made"), r.madeText.isEmpty() ? r.made.toString(Qt::ISODateWithMs) : r.madeText);
    if (!r.orderRoom.isEmpty())
        o.insert(QStringLiteral("order_room"), r.orderRoom);
    if (r.refusedStatus.code != 0)
        o.insert(QStringLiteral("refused_status"), r.refusedStatus.code);
    if (r.pending)
        o.insert(QStringLiteral("pending"), true);
    if (r.outcomeJournalled)
        o.insert(QStringLiteral("outcome_journalled"), true);
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

// A file's text read as a report, or why it is none.
struct Reading {
    std::optional<QueuedReport> report;
    bool earlierForm = false;  // a stored request, to be rewritten as a value
    bool gone = false;         // removed meanwhile (another window): nothing to say
    QString why;
};

Reading rejected(QString why) { return Reading{std::nullopt, false, false, std::move(why)}; }

// The earlier form stored the request itself; only a saveRoomNo exactly as
// the client builds it is taken, its values read back out of it.
std::optional<std::pair<QByteArray, QByteArray>> earlierValues(const QJsonObject& o)
{
    if (o.value(QStringLiteral("method")).toString() != QLatin1String("POST"))
        return std::nullopt;
    const QJsonValue pathValue = o.value(QStringLiteral("path_and_query"));
    const QByteArray path = pathValue.toString().toLatin1();
    if (!pathValue.isString() || QString::fromLatin1(path) != pathValue.toString())
        return std::nullopt;
    const std::optional<Request> request = requestOf(Call::SaveRoomNo, Method::Post, path);
    if (!request)
        return std::nullopt;
    return std::make_pair(request->hotel, request->door);
}

Reading parse(const QByteArray& text, const QString& id)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return rejected(QStringLiteral("不是 JSON 对象"));
    const QJsonObject o = doc.object();

    Reading r;
    QueuedReport report;
    report.id = id;
    if (o.contains(QStringLiteral("call"))) {
        if (o.value(QStringLiteral("call")).toString() != QLatin1String("saveRoomNo"))
            return rejected(QStringLiteral("不是 saveRoomNo 报告"));
        const std::optional<QByteArray> hotel = fromStoredForm(o.value(QStringLiteral("hotel")));
        const std::optional<QByteArray> door = fromStoredForm(o.value(QStringLiteral("door")));
        if (!hotel || !door)
            return rejected(QStringLiteral("酒店编号或门号的写法无效"));
        report.hotel = *hotel;
        report.door = *door;
    } else if (const auto values = earlierValues(o)) {
        r.earlierForm = true;
        std::tie(report.hotel, report.door) = *values;
    } else {
        return rejected(QStringLiteral("不是 saveRoomNo 报告"));
    }
    if (QString why = hotelProblem(report.hotel); !why.isEmpty())
        return rejected(why);
    if (QString why = doorProblem(report.door); !why.isEmpty())
        return rejected(why);

    report.madeText = o.value(QStringLiteral("made")).toString();
    report.made = QDateTime::fromString(report.madeText, Qt::ISODateWithMs);
    if (!report.made.isValid())
        return rejected(QStringLiteral("缺少有效的时间"));
    const QJsonValue orderRoom = o.value(QStringLiteral("order_room"));
    if (!orderRoom.isUndefined() && !orderRoom.isString())
        return rejected(QStringLiteral("房号无效"));
    report.orderRoom = orderRoom.toString();
    const QJsonValue refused = o.value(QStringLiteral("refused_status"));
    if (!refused.isUndefined()) {
        const int status = refused.toInt(0);
        if (status < 400 || status > 499 || refused.toDouble() != status)
            return rejected(QStringLiteral("拒收状态无效"));
        report.refusedStatus = HttpStatus{status};
    }
    for (const auto& [key, flag] : {std::pair{QStringLiteral("pending"), &report.pending},
                                    std::pair{QStringLiteral("outcome_journalled"), &report.outcomeJournalled}}) {
        const QJsonValue v = o.value(key);
        if (!v.isUndefined() && !v.isBool())
            return rejected(QStringLiteral("%1 无效").arg(key));
        *flag = v.toBool(false);
    }
    r.report = std::move(report);
    return r;
}

// Opening never follows a link and never waits (a FIFO is refused, not
// read). Only a regular file of this user, or of the folder's group, that
// no other user may write is read - and no more of it than a report can be.
Reading readReport(const QString& folder, const QByteArray& name, const QString& id)
{
    const std::filesystem::path file = QFile::encodeName(pathOf(folder, name)).toStdString();
    const platform::File fd = platform::openFile(file, {platform::Access::kRead, false, 0, false});
    if (!fd) {
        const int error = errno;
        if (error == ENOENT)
            return Reading{std::nullopt, false, true, {}};
        return rejected(platform::isLink(error) ? QStringLiteral("是符号链接")
                                                : QStringLiteral("无法打开：%1").arg(errnoText(error)));
    }
    switch (platform::checkTrust(fd, QFile::encodeName(folder).toStdString())) {
    case platform::Trust::kTrusted: break;
    case platform::Trust::kUnknown: return rejected(QStringLiteral("无法读取：%1").arg(errnoText(errno)));
    case platform::Trust::kNotRegular: return rejected(QStringLiteral("不是普通文件"));
    case platform::Trust::kForeignOwner: return rejected(QStringLiteral("属于其他用户，也不属于文件夹的组"));
    case platform::Trust::kOthersMayWrite: return rejected(QStringLiteral("其他用户可以写入"));
    }
    const std::optional<std::uint64_t> size = platform::fileSize(fd);
    if (!size)
        return rejected(QStringLiteral("无法读取：%1").arg(errnoText(errno)));
    if (*size > static_cast<std::uint64_t>(kMaxReportBytes))
        return rejected(QStringLiteral("超过 %1 字节").arg(kMaxReportBytes));

    // One byte more than a report may have tells a file that grew meanwhile.
    QByteArray text(kMaxReportBytes + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < text.size()) {
        const long long n = platform::readAt(fd, text.data() + got, static_cast<std::size_t>(text.size() - got),
                                             static_cast<std::uint64_t>(got));
        if (n < 0)
            return rejected(QStringLiteral("无法读取：%1").arg(errnoText(errno)));
        if (n == 0)
            break;
        got += static_cast<qsizetype>(n);
    }
    if (got > kMaxReportBytes)
        return rejected(QStringLiteral("超过 %1 字节").arg(kMaxReportBytes));
    text.truncate(got);
    return parse(text, id);
}

} // namespace

ReportQueue::ReportQueue(QString folder, FileCalls calls) : folder_(std::move(folder)), calls_(std::move(calls)) {}

Result<QueuedReport> ReportQueue::add(const QByteArray& hotel, const QByteArray& door, const QString& orderRoom,
                                      bool pending)
{
    static std::atomic<int> counter{0};
    QueuedReport report;
    report.made = QDateTime::currentDateTimeUtc();
    report.madeText = report.made.toString(Qt::ISODateWithMs);
    // Time first so that names sort in the order reports were made; the
    // process and a counter keep two desks' modules and two quick cards apart.
    report.id = QStringLiteral("%1-%2-%3")
                    .arg(report.made.toMSecsSinceEpoch(), 16, 10, QLatin1Char('0'))
                    .arg(QCoreApplication::applicationPid())
                    .arg(counter.fetch_add(1), 4, 10, QLatin1Char('0'));
    report.hotel = hotel;
    report.door = door;
    report.orderRoom = orderRoom;
    report.pending = pending;
    const QString file = pathOf(folder_, fileName(report.id));
    if (QString why = hotelProblem(hotel); !why.isEmpty())
        return keepError(file, why);
    if (QString why = doorProblem(door); !why.isEmpty())
        return keepError(file, why);
    if (!QDir().mkpath(folder_))
        return keepError(folder_, QStringLiteral("无法建立文件夹"));
    if (Status saved = save(report); !saved)
        return saved.error();
    return report;
}

// Written whole to a new temporary file (never one that was there, never
// through a link), synced, checked for its size and only then renamed over
// the report's name: a full disk leaves the earlier state, never a short file.
Status ReportQueue::save(const QueuedReport& report) const
{
    const QByteArray name = fileName(report.id);
    const QString file = pathOf(folder_, name);
    const QByteArray text = serialise(report);
    if (text.size() > kMaxReportBytes)
        return keepError(file, QStringLiteral("超过 %1 字节").arg(kMaxReportBytes));

    const platform::File folder = openFolder(folder_);
    if (!folder)
        return keepError(file, QStringLiteral("文件夹无法打开：%1").arg(errnoText(errno)));

    // The queue's own calls, so a test can play a full or read-only disk.
    platform::ReplaceOptions options;
    options.calls.write = [this](const platform::File& f, const void* data, std::size_t size, std::size_t& written) {
        ssize_t n = 0;
        do {
            n = calls_.write(nativeFd(f), data, size);
        } while (n < 0 && errno == EINTR);
        written = n > 0 ? static_cast<std::size_t>(n) : 0;
        return n < 0 ? errno : 0;
    };
    options.calls.sync = [this](const platform::File& f) { return calls_.fsync(nativeFd(f)) == 0 ? 0 : errno; };
    options.calls.rename = [this, &folder](const std::filesystem::path& from, const std::filesystem::path& to) {
        return calls_.rename(nativeFd(folder), from.filename().c_str(), to.filename().c_str()) == 0 ? 0 : errno;
    };
    const platform::ReplaceOutcome saved =
        platform::replaceFile(QFile::encodeName(file).toStdString(), std::string_view(text.constData(), text.size()),
                              options);
    QString step;
    switch (saved.failed) {
    case platform::ReplaceStep::kNone:
        // The folder's entry too must reach the disk: a crash right after
        // would otherwise lose the name, and with it the report.
        if (calls_.fsync(nativeFd(folder)) != 0)
            return keepError(file, QStringLiteral("写入磁盘失败：") + errnoText(errno));
        return {};
    case platform::ReplaceStep::kCreate: step = QStringLiteral("临时文件无法建立："); break;
    case platform::ReplaceStep::kSync: step = QStringLiteral("写入磁盘失败："); break;
    case platform::ReplaceStep::kCheck: step = QStringLiteral("写入后无法检查："); break;
    case platform::ReplaceStep::kSize: step = QStringLiteral("写入后大小不符："); break;
    case platform::ReplaceStep::kRename: step = QStringLiteral("无法改名："); break;
    case platform::ReplaceStep::kPrepare:
    case platform::ReplaceStep::kWrite:
    case platform::ReplaceStep::kClose: step = QStringLiteral("写入失败："); break;
    }
    return keepError(file, step + errnoText(saved.error));
}

std::vector<QByteArray> ReportQueue::names() const
{
    std::vector<QByteArray> found;
    std::error_code error;
    // Stepped with an error code, so a folder that fails part-way gives what was read.
    const std::filesystem::path folder = QFile::encodeName(folder_).toStdString();
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const QByteArray name = QByteArray::fromStdString(it->path().filename().string());
        // Hidden names are the writes under way (and nothing of ours else).
        if (name.endsWith(kSuffix) && !name.startsWith('.') && !skipped_.count(name))
            found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    return found;
}

void ReportQueue::setAside(int folderFd, const QByteArray& name, const QString& why)
{
    const QString file = pathOf(folder_, name);
    const QByteArray aside = name + ".bad";
    const int renamed = calls_.rename(folderFd, name.constData(), aside.constData());
    const int error = errno;
    if (renamed == 0) {
        problems_ << QStringLiteral("待发报告文件 %1 不是有效的报告（%2），已改名为 %3")
                         .arg(file, why, QFile::decodeName(aside));
    } else if (error != ENOENT) {
        skipped_.insert(name);
        problems_ << QStringLiteral("待发报告文件 %1 不是有效的报告（%2），无法改名（%3），本次跳过")
                         .arg(file, why, errnoText(error));
    }
}

std::vector<QueuedReport> ReportQueue::all()
{
    std::vector<QueuedReport> reports;
    const platform::File folder = openFolder(folder_);
    if (!folder)
        return reports;
    for (const QByteArray& name : names()) {
        const QString id = QFile::decodeName(name.chopped(kSuffix.size()));
        if (fileName(id) != name) {
            setAside(nativeFd(folder), name, QStringLiteral("文件名无法识别"));
            continue;
        }
        Reading read = readReport(folder_, name, id);
        if (read.gone)
            continue;
        if (!read.report) {
            setAside(nativeFd(folder), name, read.why);
            continue;
        }
        // Rewritten as a value; when that cannot be done now it still goes
        // out, and is rewritten at a later reading.
        if (read.earlierForm)
            (void)save(*read.report);
        if (read.report->pending)
            continue;
        reports.push_back(std::move(*read.report));
    }
    return reports;
}

Status ReportQueue::rewrite(const QueuedReport& report) { return save(report); }

namespace {

// The module a report or a temporary file came from: the id's second part
// ("<ms>-<pid>-<n>"), and the writer's in ".<name>.<pid>-<n>.tmp".
unsigned long pidOfId(const QString& id) { return id.section(QLatin1Char('-'), 1, 1).toULong(); }

} // namespace

std::vector<QueuedReport> ReportQueue::recover()
{
    std::vector<QueuedReport> interrupted;
    const platform::File folder = openFolder(folder_);
    if (!folder)
        return interrupted;
    std::error_code error;
    const std::filesystem::path path = QFile::encodeName(folder_).toStdString();
    std::vector<QByteArray> temporary;
    for (std::filesystem::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        const QByteArray name = QByteArray::fromStdString(it->path().filename().string());
        if (name.startsWith('.') && name.endsWith(".tmp") && name.contains(kSuffix + '.'))
            temporary.push_back(name);
    }
    for (const QByteArray& name : temporary) {
        const qsizetype at = name.lastIndexOf(kSuffix + '.');
        const QByteArray target = name.mid(1, at + kSuffix.size() - 1);
        const unsigned long writer = name.mid(at + kSuffix.size() + 1).split('-').value(0).toULong();
        if (platform::processRunning(writer))
            continue;  // a write under way
        const Reading read = readReport(folder_, name, QFile::decodeName(target.chopped(kSuffix.size())));
        if (read.gone)
            continue;
        if (!read.report || fileName(read.report->id) != target) {
            // A write cut short: the state before it still stands.
            const QString why = read.report ? QStringLiteral("文件名无法识别") : read.why;
            if (calls_.unlink(nativeFd(folder), name.constData()) == 0)
                problems_ << QStringLiteral("待发报告的临时文件 %1 不是完整的报告（%2），已删除").arg(pathOf(folder_, name), why);
            else
                problems_ << QStringLiteral("待发报告的临时文件 %1 不是完整的报告（%2），无法删除：%3")
                                 .arg(pathOf(folder_, name), why, errnoText(errno));
            continue;
        }
        // Whole, as the sync before the rename made it: it takes its place
        // (over an older state of the same report, which it followed).
        if (calls_.rename(nativeFd(folder), name.constData(), target.constData()) != 0) {
            problems_ << QStringLiteral("待发报告文件 %1 无法改名为 %2：%3")
                             .arg(pathOf(folder_, name), QFile::decodeName(target), errnoText(errno));
            continue;
        }
        (void)calls_.fsync(nativeFd(folder));
    }
    for (const QByteArray& name : names()) {
        const QString id = QFile::decodeName(name.chopped(kSuffix.size()));
        if (fileName(id) != name)
            continue;  // all() sets it aside
        Reading read = readReport(folder_, name, id);
        if (!read.report || !read.report->pending || platform::processRunning(pidOfId(id)))
            continue;
        QueuedReport settled = *read.report;
        settled.pending = false;
        settled.outcomeJournalled = false;
        if (Status kept = save(settled); !kept) {
            problems_ << QString::fromStdString(kept.error().message);
            continue;
        }
        settled.outcomeJournalled = read.report->outcomeJournalled;
        interrupted.push_back(std::move(settled));
    }
    return interrupted;
}

QStringList ReportQueue::takeProblems() { return std::exchange(problems_, {}); }

KeptCount ReportQueue::count() const
{
    KeptCount kept;
    for (const QByteArray& name : names()) {
        const Reading read = readReport(folder_, name, QFile::decodeName(name.chopped(kSuffix.size())));
        if (!read.report)
            kept.notReports += read.gone ? 0 : 1;
        else if (read.report->refusedStatus.code != 0)
            ++kept.refused;
        else
            ++kept.waiting;
    }
    std::error_code error;
    const std::filesystem::path folder = QFile::encodeName(folder_).toStdString();
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().ends_with(".bad"))
            ++kept.notReports;
    }
    return kept;
}

Status ReportQueue::remove(const QString& id)
{
    const QByteArray name = fileName(id);
    const platform::File folder = openFolder(folder_);
    if (folder && (calls_.unlink(nativeFd(folder), name.constData()) == 0 || errno == ENOENT))
        return {};
    const int error = errno;
    return Error{kCannotKeep, QStringLiteral("已送达的报告 %1 无法从待发队列删除：%2（本次不再发送，下次启动会再发一次）")
                                  .arg(pathOf(folder_, name), errnoText(error))
                                  .toStdString()};
}

Result<SendingTurn> ReportQueue::takeTurn(int waitMs) const
{
    const auto lockError = [this](int error) {
        return Error{kCannotKeep, QStringLiteral("待发报告文件夹 %1 无法加锁：%2")
                                      .arg(folder_, errnoText(error))
                                      .toStdString()};
    };
    platform::File folder = openFolder(folder_);
    if (!folder)
        return lockError(errno);
    platform::FileLock lock(std::move(folder));
    const platform::LockOutcome locked =
        lock.lock(platform::LockMode::kExclusive, std::chrono::milliseconds(waitMs), std::chrono::milliseconds(5));
    if (locked.state == platform::LockState::kBusy)
        return Error{kOtherSending, "另一个窗口正在向 PMS 发送待发报告"};
    if (!locked)
        return lockError(locked.error);
    return SendingTurn(std::move(lock));
}

bool ReportQueue::isEmpty() const
{
    return !openFolder(folder_) || names().empty();
}

Status ReportQueue::markRefused(const QueuedReport& report, int status)
{
    QueuedReport marked = report;
    marked.refusedStatus = HttpStatus{status};
    return save(marked);
}

} // namespace kd::pms
