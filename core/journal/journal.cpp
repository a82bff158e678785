#include "core/journal/journal.h"

#include "core/platform/file.h"
#include "core/platform/file_lock.h"
#include "core/platform/local_time.h"
#include "core/platform/path_text.h"
#include "core/platform/system_error.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <system_error>
#include <utility>

namespace kd::journal {

namespace {

// --- the line ----------------------------------------------------------------

void appendHex4(std::string& out, unsigned value)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", value);
    out += buffer;
}

// A JSON string. Invalid UTF-8 becomes U+FFFD (one for each maximal invalid
// piece, as Unicode recommends), so every line stays valid JSON whatever a
// library or the PMS handed over; control characters (C0, DEL, C1) are
// escaped so a line never carries a terminal's control sequence.
void appendString(std::string& out, std::string_view text)
{
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            if (lead == '"')
                out += "\\\"";
            else if (lead == '\\')
                out += "\\\\";
            else if (lead < 0x20 || lead == 0x7F)
                appendHex4(out, lead);
            else
                out += static_cast<char>(lead);
            ++i;
            continue;
        }
        int need = 0;
        unsigned low = 0x80;
        unsigned high = 0xBF;
        char32_t point = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
            point = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            point = lead & 0x0Fu;
            if (lead == 0xE0)
                low = 0xA0;   // no overlong forms
            if (lead == 0xED)
                high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            point = lead & 0x07u;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;  // nothing past U+10FFFF
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t next = i + 1;
        int got = 0;
        for (; got < need && next < text.size(); ++got, ++next) {
            const auto byte = static_cast<unsigned char>(text[next]);
            if (byte < low || byte > high)
                break;
            point = (point << 6) | (byte & 0x3Fu);
            low = 0x80;
            high = 0xBF;
        }
        if (got < need)
            out += kReplacement;
        else if (point <= 0x9F)
            appendHex4(out, static_cast<unsigned>(point));
        else
            out.append(text.substr(i, next - i));
        i = next;
    }
    out += '"';
}

void appendText(std::string& out, const char* key, const std::string& value)
{
    if (value.empty())
        return;
    out += ",\"";
    out += key;
    out += "\":";
    appendString(out, value);
}

template <class Number>
void appendNumber(std::string& out, const char* key, const std::optional<Number>& value)
{
    if (!value)
        return;
    out += ",\"";
    out += key;
    out += "\":";
    out += std::to_string(*value);
}

// "2026-12-15T10:45:16.123+08:00": the desk's local time, always with its
// offset (never "Z"), so lines from a desk whose zone changed still sort and
// compare by what the clerk's clock showed.
std::string timeText(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const auto sinceEpoch = floor<milliseconds>(time.time_since_epoch());
    const auto whole = floor<seconds>(sinceEpoch);
    const auto millis = static_cast<int>((sinceEpoch - whole).count());
    const auto t = static_cast<std::time_t>(whole.count());
    std::tm local{};
    const long offset = platform::localTime(t, local);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    const char sign = offset < 0 ? '-' : '+';
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char rest[48];
    std::snprintf(rest, sizeof rest, ".%03d%c%02ld:%02ld", millis, sign, minutes / 60, minutes % 60);
    return std::string(stamp) + rest;
}

// --- the file ------------------------------------------------------------------

std::string shown(const std::filesystem::path& p) { return platform::pathText(p); }
std::string reason(int error) { return platform::reasonText(error); }
std::string reason(const std::error_code& error) { return platform::reasonText(error); }

Error cannotWrite(const std::filesystem::path& file, const std::string& why)
{
    return Error{kCannotWrite, "日志文件 " + shown(file) + " 无法写入：" + why};
}

Error cannotRotate(const std::filesystem::path& file, const std::string& why)
{
    return Error{kCannotRotate, "日志文件 " + shown(file) + " 无法轮换：" + why};
}

std::filesystem::path numbered(const std::filesystem::path& folder, int n)
{
    return folder / rotatedFileName(n);
}

// One of the journal's files, opened as openFile() says; the error's code
// is a FileRefusal and its message the reason, without the file.
Result<platform::File> openTrusted(const std::filesystem::path& file, platform::Access access, bool create)
{
    platform::File opened = platform::openFile(file, {access, create, 0664, false});
    if (!opened) {
        const int error = platform::lastError();
        if (platform::isLink(error))
            return Error{kLink, "是符号链接，不跟随"};
        if (platform::isNotRegularError(error))
            return Error{kNotRegular, "不是普通文件"};
        return Error{platform::isNoAccess(error) ? kNoAccess : kSystemRefused, reason(error)};
    }
    switch (platform::checkTrust(opened, file.has_parent_path() ? file.parent_path() : ".")) {
    case platform::Trust::kTrusted: return opened;
    case platform::Trust::kUnknown: return Error{kSystemRefused, reason(platform::lastError())};
    case platform::Trust::kNotRegular: return Error{kNotRegular, "不是普通文件"};
    case platform::Trust::kForeignOwner: return Error{kForeignOwner, "属于其他用户，也不属于所在文件夹的组"};
    case platform::Trust::kOthersMayWrite: return Error{kOthersMayWrite, "所有用户都可写，可能已被改动"};
    }
    return Error{kSystemRefused, "?"};
}

// An exclusive lock on journal.lock, waited for; `why` says what failed when
// it could not be had. Read-only is enough for the lock, so a lock file made
// by another desk user with a stricter umask still serves.
platform::FileLock lockJournal(const std::filesystem::path& folder, std::string& why)
{
    const std::filesystem::path lockFile = folder / std::string(kLockFileName);
    Result<platform::File> opened = openTrusted(lockFile, platform::Access::kRead, true);
    if (!opened) {
        why = "锁文件 " + shown(lockFile) + " 无法打开：" + opened.error().message;
        return {};
    }
    platform::FileLock lock(std::move(*opened));
    if (const platform::LockOutcome held = lock.lock(platform::LockMode::kExclusive); !held)
        why = "锁文件 " + shown(lockFile) + " 无法锁定：" + reason(held.error);
    return lock;
}

// Only one writer rotates at a time; the others wait here and then find the
// file small again. A writer that opened the file just before it was renamed
// still appends to it under its new name, so no line is lost. A rename moves
// a planted link or FIFO along under its new name and never writes through
// it, so the rotated names need no check of their own. The size is the file's
// own, never what a planted link points at: a link is refused when the line
// is written, not rotated away first.
Status rotate(const std::filesystem::path& folder, const std::filesystem::path& file, const Rotation& rotation)
{
    std::string why;
    const platform::FileLock lock = lockJournal(folder, why);
    if (!lock.held())
        return cannotRotate(file, why);
    Status done;
    if (platform::regularFileSize(file) >= rotation.maxBytes) {
        for (int n = rotation.keep; n >= 1 && done; --n) {
            const std::filesystem::path from = n == 1 ? file : numbered(folder, n - 1);
            if (const int error = platform::renameFile(from, numbered(folder, n)); error != 0 && !platform::isNotFound(error))
                done = cannotRotate(file, shown(from) + " 无法改名：" + reason(error));
        }
        if (rotation.keep < 1) {
            if (const int error = platform::removeFile(file); error != 0 && !platform::isNotFound(error))
                done = cannotRotate(file, reason(error));
        }
    }
    return done;
}

Status appendLine(const std::filesystem::path& file, const std::string& line, const Journal::WriteCall& writeCall)
{
    // Where the system does not place one append whole, writers take turns
    // under the lock rotation takes too, and no writer holds the file open
    // while another renames it. A lock that cannot be had does not cost the
    // line.
    std::string unlocked;
    const platform::FileLock turn = platform::appendIsWhole() ? platform::FileLock() : lockJournal(file.parent_path(), unlocked);
    // Read too, to see how the file ends; a file the desk group may append to
    // but not read still takes the line, unchecked.
    bool readable = true;
    Result<platform::File> opened = openTrusted(file, platform::Access::kReadAppend, true);
    if (!opened && opened.error().code == kNoAccess) {
        readable = false;
        opened = openTrusted(file, platform::Access::kAppend, true);
    }
    if (!opened)
        return cannotWrite(file, opened.error().message);
    platform::File& out = *opened;
    // A file that does not end in "\n" ends in a torn line (a power cut, a
    // full disk): start on a fresh line, in the same write, so the torn piece
    // costs only itself. Two writers may both see the same torn tail; that
    // leaves a blank line, which readers skip.
    std::string buffer;
    char last = '\n';
    if (const std::optional<std::uint64_t> size = readable ? platform::fileSize(out) : std::nullopt;
        size && *size > 0 && platform::readAt(out, &last, 1, *size - 1) == 1 && last != '\n')
        buffer = "\n";
    buffer += line;
    // One write: appended whole, lines of writers appending at once never
    // interleave. A retry could split the line, so a short write is an error,
    // not a loop; the next line starts afresh after the piece that went out.
    const long long n = writeCall ? writeCall(out, buffer.data(), buffer.size())
                                  : platform::writeOnce(out, buffer.data(), buffer.size());
    const int error = platform::lastError();
    const int closed = out.close();
    if (n < 0)
        return cannotWrite(file, reason(error));
    if (static_cast<std::size_t>(n) != buffer.size())
        return cannotWrite(file, "只写入了 " + std::to_string(n) + " / " + std::to_string(buffer.size()) + " 字节");
    if (closed != 0)
        return cannotWrite(file, reason(closed));
    return {};
}

} // namespace

std::string formatLine(const Entry& entry, std::chrono::system_clock::time_point time)
{
    std::string out = std::string("{\"") + kTimeKey + "\":\"" + timeText(time) + '"';
    appendText(out, kProgramKey, entry.program);
    appendText(out, kOperationKey, entry.operation);
    appendText(out, kOutcomeKey, entry.outcome);
    appendText(out, kRoomKey, entry.room);
    appendText(out, kDoorKey, entry.door);
    appendText(out, kCheckInKey, entry.checkIn);
    appendText(out, kCheckOutKey, entry.checkOut);
    appendText(out, kCardNoKey, entry.cardNo);
    appendNumber(out, kCodeKey, entry.code);
    appendNumber(out, kPmsStatusKey, entry.pmsStatus);
    appendText(out, kReportKey, entry.report);
    appendText(out, kDetailKey, entry.detail);
    out += "}\n";
    return out;
}

Result<int> openFile(const std::filesystem::path& file, int flags)
{
    const bool append = (flags & O_APPEND) != 0;
    platform::Access access = platform::Access::kRead;
    if ((flags & O_RDWR) != 0)
        access = append ? platform::Access::kReadAppend : platform::Access::kReadWrite;
    else if ((flags & O_WRONLY) != 0)
        access = platform::Access::kAppend;
    Result<platform::File> opened = openTrusted(file, access, (flags & O_CREAT) != 0);
    if (!opened)
        return opened.error();
    return static_cast<int>(opened->release());
}

Journal::Journal(std::filesystem::path folder, Rotation rotation)
    : folder_(std::move(folder)), file_(folder_ / std::string(kFileName)), rotation_(rotation)
{
}

Status Journal::append(const Entry& entry)
{
    const std::string line = formatLine(entry, std::chrono::system_clock::now());
    std::error_code made;
    std::filesystem::create_directories(folder_, made);
    if (made)
        return cannotWrite(file_, "文件夹 " + shown(folder_) + " 无法建立：" + reason(made));
    Status rotated;
    if (rotation_.maxBytes > 0 && platform::regularFileSize(file_) >= rotation_.maxBytes)
        rotated = rotate(folder_, file_, rotation_);
    // A journal that cannot rotate still takes the line: the record matters
    // more than the file's size. The rotation's error is still reported.
    if (Status written = appendLine(file_, line, write_); !written)
        return written;
    return rotated;
}

JournalRecorder::JournalRecorder(Journal& journal, std::function<void(const Error&)> onFailure)
    : journal_(journal), onFailure_(std::move(onFailure))
{
}

void JournalRecorder::record(const Entry& entry)
{
    const Status appended = journal_.append(entry);
    // Once a run is enough to send someone to the folder; a journal that
    // cannot be written fails the same way for every line after.
    if (appended || told_.exchange(true))
        return;
    std::string message = appended.error().message;
    for (char& c : message) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    std::fprintf(stderr, "keydesk journal: %s\n", message.c_str());
    if (onFailure_)
        onFailure_(appended.error());
}

} // namespace kd::journal
