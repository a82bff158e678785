#include "core/journal/journal.h"

#include "core/result/system_reason.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include "core/encoder/win_text.h"
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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
    long offset = 0;
#ifdef _WIN32
    if (::localtime_s(&local, &t) == 0) {
        std::tm copy = local;
        offset = static_cast<long>(::_mkgmtime(&copy) - t);
    } else {
        ::gmtime_s(&local, &t);
    }
#else
    if (::localtime_r(&t, &local))
        offset = local.tm_gmtoff;
    else
        ::gmtime_r(&t, &local);
#endif
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    const char sign = offset < 0 ? '-' : '+';
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char rest[48];
    std::snprintf(rest, sizeof rest, ".%03d%c%02ld:%02ld", millis, sign, minutes / 60, minutes % 60);
    return std::string(stamp) + rest;
}

// --- the file ------------------------------------------------------------------

#ifdef _WIN32

std::string shown(const std::filesystem::path& p) { return win::pathText(p); }
std::string reason(DWORD error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED: return "没有写入权限";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "磁盘空间不足";
    default: return win::errorText(error);
    }
}
// std::filesystem (libstdc++ on mingw-w64) reports what the C runtime said,
// errno values, for most calls; only the system category holds Windows codes.
std::string reason(const std::error_code& error)
{
    if (error.category() == std::system_category())
        return reason(static_cast<DWORD>(error.value()));
    if (error == std::errc::permission_denied)
        return "没有写入权限";
    if (error == std::errc::no_space_on_device)
        return "磁盘空间不足";
    return error.message();
}

#else

std::string shown(const std::filesystem::path& p) { return p.string(); }
std::string reason(int error) { return kd::systemReason(error); }
std::string reason(const std::error_code& error) { return reason(error.value()); }

#endif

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
    return folder / ("journal." + std::to_string(n) + ".jsonl");
}

#ifdef _WIN32

std::uint64_t sizeOf(const std::filesystem::path& file)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// An exclusive lock on journal.lock, held while it lives; `why` says what
// failed when it could not be had.
class JournalLock {
public:
    explicit JournalLock(const std::filesystem::path& folder)
    {
        const std::filesystem::path lockFile = folder / "journal.lock";
        handle_ = ::CreateFileW(lockFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) {
            why_ = "锁文件 " + shown(lockFile) + " 无法打开：" + reason(::GetLastError());
        } else if (!::LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole_)) {
            why_ = "锁文件 " + shown(lockFile) + " 无法锁定：" + reason(::GetLastError());
            ::CloseHandle(handle_);
            handle_ = INVALID_HANDLE_VALUE;
        }
    }
    ~JournalLock()
    {
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::UnlockFileEx(handle_, 0, 1, 0, &whole_);
            ::CloseHandle(handle_);
        }
    }
    JournalLock(const JournalLock&) = delete;
    JournalLock& operator=(const JournalLock&) = delete;

    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
    const std::string& why() const { return why_; }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    OVERLAPPED whole_{};
    std::string why_;
};

Status rotate(const std::filesystem::path& folder, const std::filesystem::path& file, const Rotation& rotation)
{
    const JournalLock lock(folder);
    if (!lock.held())
        return cannotRotate(file, lock.why());
    Status done;
    if (sizeOf(file) >= rotation.maxBytes) {
        for (int n = rotation.keep; n >= 1 && done; --n) {
            const std::filesystem::path from = n == 1 ? file : numbered(folder, n - 1);
            const std::filesystem::path to = numbered(folder, n);
            if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
                if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND)
                    done = cannotRotate(file, shown(from) + " 无法改名：" + reason(error));
            }
        }
        if (rotation.keep < 1 && !::DeleteFileW(file.c_str())) {
            if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND)
                done = cannotRotate(file, reason(error));
        }
    }
    return done;
}

Status appendLine(const std::filesystem::path& file, const std::string& line)
{
    // FILE_APPEND_DATA alone makes each WriteFile land at the end, but not
    // always in one step: Wine finds the end, then writes there, so two
    // writers can land on the same end. Under the lock rotation takes too,
    // one writer appends at a time, and no writer holds the file open while
    // another renames or deletes it. A lock that cannot be had does not cost
    // the line.
    const JournalLock lock(file.parent_path());
    const HANDLE handle = ::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return cannotWrite(file, reason(::GetLastError()));
    DWORD written = 0;
    const BOOL wrote = ::WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    if (!wrote)
        return cannotWrite(file, reason(error));
    if (written != line.size())
        return cannotWrite(file, "只写入了 " + std::to_string(written) + " / " + std::to_string(line.size()) + " 字节");
    return {};
}

#else

std::uint64_t sizeOf(const std::filesystem::path& file)
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// Only one writer rotates at a time; the others wait here and then find the
// file small again. A writer that opened the file just before it was renamed
// still appends to it under its new name, so no line is lost.
Status rotate(const std::filesystem::path& folder, const std::filesystem::path& file, const Rotation& rotation)
{
    const std::filesystem::path lockFile = folder / "journal.lock";
    // Read-only is enough for flock, so a lock file made by another desk
    // user with a stricter umask still serves.
    const int lock = ::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (lock < 0)
        return cannotRotate(file, "锁文件 " + shown(lockFile) + " 无法打开：" + reason(errno));
    while (::flock(lock, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int error = errno;
            ::close(lock);
            return cannotRotate(file, "锁文件 " + shown(lockFile) + " 无法锁定：" + reason(error));
        }
    }
    Status done;
    if (sizeOf(file) >= rotation.maxBytes) {
        for (int n = rotation.keep; n >= 1 && done; --n) {
            const std::filesystem::path from = n == 1 ? file : numbered(folder, n - 1);
            if (::rename(from.c_str(), numbered(folder, n).c_str()) != 0 && errno != ENOENT)
                done = cannotRotate(file, shown(from) + " 无法改名：" + reason(errno));
        }
        if (rotation.keep < 1 && ::unlink(file.c_str()) != 0 && errno != ENOENT)
            done = cannotRotate(file, reason(errno));
    }
    ::close(lock);
    return done;
}

Status appendLine(const std::filesystem::path& file, const std::string& line)
{
    // 0666 less the umask: the desk launchers' umask 002 leaves the file to
    // the desk group.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return cannotWrite(file, reason(errno));
    // One write: with O_APPEND the kernel places the whole line at the end,
    // so lines of writers appending at once never interleave. A retry could
    // split the line, so a short write is an error, not a loop.
    ssize_t n = 0;
    do {
        n = ::write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    const int error = errno;
    const int closed = ::close(fd);
    const int closeError = errno;
    if (n < 0)
        return cannotWrite(file, reason(error));
    if (static_cast<std::size_t>(n) != line.size())
        return cannotWrite(file, "只写入了 " + std::to_string(n) + " / " + std::to_string(line.size()) + " 字节");
    if (closed != 0 && closeError != EINTR)
        return cannotWrite(file, reason(closeError));
    return {};
}

#endif

} // namespace

std::string formatLine(const Entry& entry, std::chrono::system_clock::time_point time)
{
    std::string out = "{\"time\":\"" + timeText(time) + '"';
    appendText(out, "program", entry.program);
    appendText(out, "operation", entry.operation);
    appendText(out, "outcome", entry.outcome);
    appendText(out, "room", entry.room);
    appendText(out, "door", entry.door);
    appendText(out, "check_in", entry.checkIn);
    appendText(out, "check_out", entry.checkOut);
    appendText(out, "card_no", entry.cardNo);
    appendNumber(out, "code", entry.code);
    appendNumber(out, "pms_status", entry.pmsStatus);
    appendText(out, "report", entry.report);
    appendText(out, "detail", entry.detail);
    out += "}\n";
    return out;
}

Journal::Journal(std::filesystem::path folder, Rotation rotation)
    : folder_(std::move(folder)), file_(folder_ / "journal.jsonl"), rotation_(rotation)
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
    if (rotation_.maxBytes > 0 && sizeOf(file_) >= rotation_.maxBytes)
        rotated = rotate(folder_, file_, rotation_);
    // A journal that cannot rotate still takes the line: the record matters
    // more than the file's size. The rotation's error is still reported.
    if (Status written = appendLine(file_, line); !written)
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
    if (appended || told_)
        return;
    told_ = true;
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
