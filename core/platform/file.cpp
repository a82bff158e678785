/*
 * Moves open files between owners, reads them whole, and bounds the reading of small ones. The
 * small-file calls all rest on smallFileSize, which examines the open file rather than its name;
 * reading by path only opens the file and hands it on. Their failures come back as SmallFileError
 * codes with a reason text.
 */
#include "core/platform/file.h"

#include "core/platform/file_os.h"
#include "core/platform/system_error.h"

#include <cinttypes>
#include <cstdio>
#include <new>

namespace kd::platform {

File& File::operator=(File&& other) noexcept
{
    // Moving a file onto itself would close it and then keep nothing. Otherwise the file held so
    // far is closed before the other is taken over.
    if (this != &other) {
        (void)close();
        native_ = other.release();
    }
    return *this;
}

int readAll(const File& f, std::string& out)
{
    out.clear();
    char buffer[65536];
    for (;;) {
        // The length read so far is also the next offset, so a short read simply continues where
        // it stopped.
        const long long n = readAt(f, buffer, sizeof buffer, out.size());
        if (n < 0)
            return lastError();
        if (n == 0)
            return 0;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string boundText(std::uint64_t bytes)
{
    char text[40];
    // A larger unit is used only when it divides evenly: 67108864 gives 64 MiB, 4096 gives 4 KiB,
    // 1536 stays in bytes. Zero would divide evenly too, so it is sent to the last case.
    if (bytes != 0 && bytes % (1u << 20) == 0)
        std::snprintf(text, sizeof text, "%" PRIu64 " MiB", bytes >> 20);
    else if (bytes != 0 && bytes % 1024 == 0)
        std::snprintf(text, sizeof text, "%" PRIu64 " KiB", bytes >> 10);
    else
        std::snprintf(text, sizeof text, "%" PRIu64 " 字节", bytes);
    return text;
}

namespace {

Error refused(int error) { return Error{kFileRefused, reasonText(error)}; }
Error notRegular() { return Error{kFileNotRegular, "不是普通文件"}; }
Error tooLarge(std::uint64_t maxBytes) { return Error{kFileTooLarge, "大小超过上限 " + boundText(maxBytes)}; }

// The size of an open small file, or why it is none.
Result<std::uint64_t> smallFileSize(const File& f, std::uint64_t maxBytes)
{
    bool regular = false;
    std::uint64_t size = 0;
    if (const int why = os::regularAndSize(f, regular, size); why != 0)
        return refused(why);
    if (!regular)
        return notRegular();
    if (size > maxBytes)
        return tooLarge(maxBytes);
    return size;
}

} // namespace

Status checkSmallFile(const File& f, std::uint64_t maxBytes)
{
    if (const Result<std::uint64_t> size = smallFileSize(f, maxBytes); !size)
        return size.error();
    return {};
}

Result<std::string> readSmallFile(const File& f, std::uint64_t maxBytes)
{
    const Result<std::uint64_t> size = smallFileSize(f, maxBytes);
    if (!size)
        return size.error();
    // The bound holds even for a file that grows while it is read: nothing
    // past it is ever kept.
    try {
        std::string out;
        // The size has passed the bound by now, so no more than maxBytes is asked for. It is only
        // a hint; the loop reads to the actual end.
        out.reserve(static_cast<std::size_t>(*size));
        char buffer[65536];
        for (;;) {
            const long long n = readAt(f, buffer, sizeof buffer, out.size());
            if (n < 0)
                return refused(lastError());
            if (n == 0)
                return out;
            // Subtracting avoids a sum that could overflow, and cannot wrap since `out` never
            // exceeds the bound. With a bound of 100 and 90 bytes held, 10 more are kept and 11
            // are refused.
            if (static_cast<std::uint64_t>(n) > maxBytes - out.size())
                return tooLarge(maxBytes);
            out.append(buffer, static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        return Error{kFileRefused, "内存不足"};
    }
}

Result<std::string> readSmallFile(const std::filesystem::path& p, std::uint64_t maxBytes)
{
    OpenHow how;
    how.neverWait = true;
    const File f = openFile(p, how);
    if (!f) {
        // Fetched once, straight after the failed open, before another call can change it.
        const int why = lastError();
        if (isNotFound(why))
            return Error{kFileMissing, reasonText(why)};
        if (isNotRegularError(why))
            return notRegular();
        return refused(why);
    }
    return readSmallFile(f, maxBytes);
}

} // namespace kd::platform
