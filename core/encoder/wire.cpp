#include "core/encoder/wire.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>
#else
#include "core/encoder/win_text.h"

#include <windows.h>
#endif

namespace kd::enc::wire {

namespace {

class Writer {
public:
    void u8(std::uint32_t v) { out_.push_back(static_cast<char>(v & 0xFF)); }
    void u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            u8(v >> (8 * i));
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void text(const std::string& s)
    {
        u32(static_cast<std::uint32_t>(s.size()));
        out_ += s;
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

class Reader {
public:
    explicit Reader(const std::string& in) : in_(in) {}
    bool u8(std::uint32_t& v)
    {
        if (at_ >= in_.size())
            return false;
        v = static_cast<unsigned char>(in_[at_++]);
        return true;
    }
    bool u32(std::uint32_t& v)
    {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint32_t b = 0;
            if (!u8(b))
                return false;
            v |= b << (8 * i);
        }
        return true;
    }
    bool i32(std::int32_t& v)
    {
        std::uint32_t u = 0;
        if (!u32(u))
            return false;
        v = static_cast<std::int32_t>(u);
        return true;
    }
    bool text(std::string& s)
    {
        std::uint32_t n = 0;
        if (!u32(n) || n > in_.size() - at_)
            return false;
        s.assign(in_, at_, n);
        at_ += n;
        return true;
    }
    bool done() const { return at_ == in_.size(); }

private:
    const std::string& in_;
    std::size_t at_ = 0;
};

constexpr std::uint32_t kMaxItems = 16;

} // namespace

std::string encode(const Request& r)
{
    Writer w;
    w.u8(static_cast<std::uint8_t>(r.kind));
    if (r.kind == Kind::Load) {
        w.text(r.libraryPath);
        return w.take();
    }
    w.text(r.call.function);
    w.u8(static_cast<std::uint8_t>(r.call.shape));
    w.u8(static_cast<std::uint32_t>(r.call.numbers.size()));
    for (const std::int32_t n : r.call.numbers)
        w.i32(n);
    w.u8(static_cast<std::uint32_t>(r.call.buffers.size()));
    for (const Buffer& b : r.call.buffers) {
        w.u32(static_cast<std::uint32_t>(b.capacity));
        w.text(b.bytes);
    }
    return w.take();
}

std::string encode(const Response& r)
{
    Writer w;
    w.i32(r.error);
    w.text(r.message);
    w.i32(r.reply.result);
    w.u8(static_cast<std::uint32_t>(r.reply.texts.size()));
    for (const std::string& t : r.reply.texts)
        w.text(t);
    return w.take();
}

std::optional<Request> decodeRequest(const std::string& payload)
{
    Reader in(payload);
    Request r;
    std::uint32_t kind = 0;
    if (!in.u8(kind))
        return std::nullopt;
    if (kind == static_cast<std::uint32_t>(Kind::Load)) {
        r.kind = Kind::Load;
        if (!in.text(r.libraryPath) || !in.done())
            return std::nullopt;
        return r;
    }
    if (kind != static_cast<std::uint32_t>(Kind::Call))
        return std::nullopt;
    r.kind = Kind::Call;
    std::uint32_t shape = 0;
    std::uint32_t count = 0;
    if (!in.text(r.call.function) || !in.u8(shape) || shape > static_cast<std::uint32_t>(Shape::I_IB)
        || !in.u8(count) || count > kMaxItems)
        return std::nullopt;
    r.call.shape = static_cast<Shape>(shape);
    r.call.numbers.resize(count);
    for (std::int32_t& n : r.call.numbers)
        if (!in.i32(n))
            return std::nullopt;
    if (!in.u8(count) || count > kMaxItems)
        return std::nullopt;
    r.call.buffers.resize(count);
    for (Buffer& b : r.call.buffers) {
        std::uint32_t capacity = 0;
        if (!in.u32(capacity) || capacity > kMaxFrame || !in.text(b.bytes))
            return std::nullopt;
        b.capacity = capacity;
    }
    if (!in.done())
        return std::nullopt;
    return r;
}

std::optional<Response> decodeResponse(const std::string& payload)
{
    Reader in(payload);
    Response r;
    std::uint32_t count = 0;
    if (!in.i32(r.error) || !in.text(r.message) || !in.i32(r.reply.result) || !in.u8(count) || count > kMaxItems)
        return std::nullopt;
    r.reply.texts.resize(count);
    for (std::string& t : r.reply.texts)
        if (!in.text(t))
            return std::nullopt;
    if (!in.done())
        return std::nullopt;
    return r;
}

#ifndef _WIN32
namespace {

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL: a peer that died must not kill us with SIGPIPE.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool readAll(int fd, char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool writeFrame(int fd, const std::string& payload)
{
    if (payload.size() > kMaxFrame)
        return false;
    Writer w;
    w.u32(static_cast<std::uint32_t>(payload.size()));
    const std::string frame = w.take() + payload;
    return writeAll(fd, frame.data(), frame.size());
}

std::optional<std::string> readFrame(int fd)
{
    unsigned char prefix[4];
    if (!readAll(fd, reinterpret_cast<char*>(prefix), sizeof prefix))
        return std::nullopt;
    const std::uint32_t size = prefix[0] | (prefix[1] << 8) | (prefix[2] << 16) | (static_cast<std::uint32_t>(prefix[3]) << 24);
    if (size > kMaxFrame)
        return std::nullopt;
    std::string payload(size, '\0');
    if (!readAll(fd, payload.data(), size))
        return std::nullopt;
    return payload;
}

std::string pathText(const std::filesystem::path& path)
{
    return path.native();
}

std::filesystem::path pathFromText(const std::string& text)
{
    return std::filesystem::path(text);
}
#else
namespace {

enum class Io { Done, Failed, TimedOut };

// Moves all of `size` bytes through the pipe, waiting at most until
// `deadline` (GetTickCount64 time; 0: no limit). Each transfer is issued
// with its own event, which works on pipes opened for overlapped I/O (the
// module's end, so it can give up) and on plain ones (the host's end).
Io transferAll(HANDLE pipe, bool reading, char* data, std::size_t size, ULONGLONG deadline)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event)
        return Io::Failed;
    Io result = Io::Done;
    while (size > 0 && result == Io::Done) {
        OVERLAPPED ov{};
        ov.hEvent = event;
        ResetEvent(event);
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 0x10000));
        BOOL ok = reading ? ReadFile(pipe, data, chunk, nullptr, &ov) : WriteFile(pipe, data, chunk, nullptr, &ov);
        bool late = false;
        if (!ok && GetLastError() == ERROR_IO_PENDING) {
            DWORD wait = INFINITE;
            if (deadline != 0) {
                const ULONGLONG now = GetTickCount64();
                wait = now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 0x7FFFFFFF));
            }
            if (WaitForSingleObject(event, wait) != WAIT_OBJECT_0) {
                CancelIoEx(pipe, &ov);
                late = true;
            }
            ok = TRUE;
        }
        DWORD moved = 0;
        // Also for a cancelled transfer: `ov` and `data` must outlive it.
        if (ok)
            ok = GetOverlappedResult(pipe, &ov, &moved, TRUE);
        if (!ok || moved == 0)
            result = late ? Io::TimedOut : Io::Failed;
        data += moved;
        size -= moved;
    }
    CloseHandle(event);
    return result;
}

} // namespace

bool writeFrame(void* pipe, const std::string& payload)
{
    if (payload.size() > kMaxFrame)
        return false;
    Writer w;
    w.u32(static_cast<std::uint32_t>(payload.size()));
    std::string frame = w.take() + payload;
    return transferAll(static_cast<HANDLE>(pipe), false, frame.data(), frame.size(), 0) == Io::Done;
}

std::optional<std::string> readFrame(void* pipe, unsigned long limitMs, bool* timedOut)
{
    const ULONGLONG deadline = limitMs == INFINITE ? 0 : GetTickCount64() + limitMs + 1;
    const auto read = [&](char* data, std::size_t size) {
        const Io io = transferAll(static_cast<HANDLE>(pipe), true, data, size, deadline);
        if (io == Io::TimedOut && timedOut)
            *timedOut = true;
        return io == Io::Done;
    };
    unsigned char prefix[4];
    if (!read(reinterpret_cast<char*>(prefix), sizeof prefix))
        return std::nullopt;
    const std::uint32_t size = prefix[0] | (prefix[1] << 8) | (prefix[2] << 16) | (static_cast<std::uint32_t>(prefix[3]) << 24);
    if (size > kMaxFrame)
        return std::nullopt;
    std::string payload(size, '\0');
    if (!read(payload.data(), size))
        return std::nullopt;
    return payload;
}

std::string pathText(const std::filesystem::path& path)
{
    return kd::win::pathText(path);
}

std::filesystem::path pathFromText(const std::string& text)
{
    return kd::win::pathFromUtf8(text);
}
#endif

} // namespace kd::enc::wire
