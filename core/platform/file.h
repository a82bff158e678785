#pragma once
// An open file as the system holds it, and the few ways the suite opens,
// reads and moves files. Error numbers are the system's (system_error.h).

#include "core/result/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace kd::platform {

// A descriptor; a HANDLE on Windows.
using NativeFile = std::intptr_t;
inline constexpr NativeFile kNoFile = -1;

// Closed with its scope.
class File {
public:
    File() = default;
    explicit File(NativeFile native) : native_(native) {}
    File(File&& other) noexcept : native_(std::exchange(other.native_, kNoFile)) {}
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { (void)close(); }

    explicit operator bool() const { return native_ != kNoFile; }
    NativeFile native() const { return native_; }
    NativeFile release() { return std::exchange(native_, kNoFile); }
    // 0 or why not: a network file system may say only now that a write
    // did not fit.
    int close();

private:
    NativeFile native_ = kNoFile;
};

enum class Access { kRead, kReadWrite, kAppend, kReadAppend };

struct OpenHow {
    Access access = Access::kRead;
    bool create = false;        // make it when missing
    unsigned mode = 0664;       // a new file's mode, less the umask (not on Windows)
    bool followLinks = true;    // false: a link is refused (isLink), a FIFO never waited on
    bool neverWait = false;     // true: a FIFO (or a link to one) is never waited on, not even followed
};

// A file; on failure an empty File and lastError() says why.
File openFile(const std::filesystem::path& p, const OpenHow& how);
// A folder itself, never a link standing in its place, to list or lock.
File openFolder(const std::filesystem::path& p);
// The error openFile gives for a link it may not follow.
bool isLink(int error);
// The error openFile gives for a FIFO or a folder it will not wait on or write.
bool isNotRegularError(int error);

// Whether an open file of a shared folder may be trusted: a regular file
// whose owner is the running user or whose group is the folder's, and which
// others cannot write (on Windows, where access is the folder's: a regular
// file).
enum class Trust { kTrusted, kNotRegular, kForeignOwner, kOthersMayWrite, kUnknown /* lastError() says why */ };
Trust checkTrust(const File& f, const std::filesystem::path& folder);

// The size of an open file; nullopt and lastError() when the system cannot say.
std::optional<std::uint64_t> fileSize(const File& f);
// The size of a regular file itself, never of what a link points at; 0
// for anything else or nothing.
std::uint64_t regularFileSize(const std::filesystem::path& p);
// The permission bits (07777) of a regular file itself, never of what a link
// points at; nullopt for anything else or nothing, and always on Windows,
// where access is the folder's.
std::optional<unsigned> regularFileMode(const std::filesystem::path& p);
// Gives an open file exactly these permission bits, the umask aside: 0 or the
// error number. Nothing to do on Windows.
int setFileMode(const File& f, unsigned mode);

// Where the bytes the file holds go on at or after `at`: past a hole of a
// sparse file (which reads as zeros, and so holds no line end) to its next
// data, or to its end; `at` itself where the system cannot say.
std::uint64_t nextData(const File& f, std::uint64_t at);
// Up to `size` bytes from `at`: bytes read (0 at the end), or -1 and lastError().
long long readAt(const File& f, void* data, std::size_t size, std::uint64_t at);
// The whole file from its start, however long: 0 or the error number. Only
// for files of the suite's own making (the simulators'); whatever a clerk's
// folder may hold goes through readSmallFile below.
int readAll(const File& f, std::string& out);
// One write call, never repeated: a file opened for appending takes it at its
// end. Bytes written, or -1 and lastError().
long long writeOnce(const File& f, const void* data, std::size_t size);
// Whether the system places one append whole, so that writers appending at
// once never interleave; where not, writers must take turns under a lock.
bool appendIsWhole();

// Error codes of the small-file calls below, in a range of their own (720)
// among the suite's codes. Messages are the reason alone, without the file,
// as a clerk reads it (UTF-8).
enum SmallFileError {
    kFileMissing = 720,  // nothing under that name, or a link to nothing
    kFileRefused,        // the system would not open, examine or read it: its reason
    kFileNotRegular,     // a FIFO, a device, a folder, a socket: never waited on, never read
    kFileTooLarge,       // bigger than the caller's bound
};

// Whether an open file is one to read whole: a regular file of at most
// `maxBytes`, as the open descriptor itself says (never the name, which may
// have been swapped since).
Status checkSmallFile(const File& f, std::uint64_t maxBytes);
// The whole of an open small file from its start, never more than
// `maxBytes`: a file that is no regular one, or grew past the bound, is
// refused before it is read, however it changes meanwhile; memory is taken
// for no more than the bound.
Result<std::string> readSmallFile(const File& f, std::uint64_t maxBytes);
// The same for a file by name, opened for reading without ever waiting:
// a link is followed, but a FIFO at its end does not hold the open.
Result<std::string> readSmallFile(const std::filesystem::path& p, std::uint64_t maxBytes);
// How a bound reads in a message: "64 MiB", "4096 字节".
std::string boundText(std::uint64_t bytes);

// 0 or the error number; `to` is replaced. A link is moved, never followed.
int renameFile(const std::filesystem::path& from, const std::filesystem::path& to);
int removeFile(const std::filesystem::path& p);

// The running process's id, for names no other process makes.
unsigned long processId();
// Whether a process of that id is running now (another user's included).
bool processRunning(unsigned long pid);

} // namespace kd::platform
