/*
 * Turns requests and responses into flat byte strings and back, and wraps each string in a frame
 * of an 8-byte header and a payload. The encode functions and their decoders share nothing but the
 * field order, so a field changed on one side must change on the other. On the way in, readWhole
 * asks FrameReader how much it wants, reads at most that and feeds it back until the frame is Done
 * or Bad. The payload is parsed separately, once it is complete.
 */
#include "core/encoder/wire.h"

#include <algorithm>

namespace kd::enc::wire {

namespace {

// Appends fields to one string, with no padding or tags. take() moves that string out, so it comes
// last.
class Writer {
public:
    void u8(std::uint32_t v) { out_.push_back(static_cast<char>(v & 0xFF)); }
    void u32(std::uint32_t v)
    {
        // Low byte first, whatever the machine's own order: 0x00000102 goes out as 02 01 00 00.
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

// Reads fields back in the order Writer put them. It keeps a reference, so the input must outlive
// it. A failed read may already have consumed bytes, so callers give up at the first false.
class Reader {
public:
    explicit Reader(const std::string& in) : in_(in) {}
    bool u8(std::uint32_t& v)
    {
        if (at_ >= in_.size())
            return false;
        // Through unsigned char, or a byte such as 0xFF could become negative and flood the upper
        // bits when u32 combines the bytes.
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
        // Compared with what is left, not as at_ + n, which could wrap where size_t is 32 bits.
        // at_ never passes the end, so the subtraction cannot go below zero. With 10 bytes in and
        // 4 consumed, a length of 7 is refused.
        if (!u32(n) || n > in_.size() - at_)
            return false;
        s.assign(in_, at_, n);
        at_ += n;
        return true;
    }
    // Decoders end with this, so leftover bytes make a payload malformed.
    bool done() const { return at_ == in_.size(); }

private:
    const std::string& in_;
    std::size_t at_ = 0;
};

// Bounds each list on its own, before it is resized; the count byte alone would allow 255.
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
    if (r.kind == Kind::Lookup) {
        w.text(r.call.function);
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
    if (kind == static_cast<std::uint32_t>(Kind::Lookup)) {
        r.kind = Kind::Lookup;
        if (!in.text(r.call.function) || !in.done())
            return std::nullopt;
        return r;
    }
    if (kind != static_cast<std::uint32_t>(Kind::Call))
        return std::nullopt;
    r.kind = Kind::Call;
    std::uint32_t shape = 0;
    std::uint32_t count = 0;
    // Short-circuiting keeps the reads in wire order, and the shape is checked before it is cast
    // to the enum.
    if (!in.text(r.call.function) || !in.u8(shape) || !isShape(shape)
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
        // Unlike a text's length, a capacity is not backed by bytes in the payload, so it needs a
        // bound of its own.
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

namespace {

// The two words differ only in the third byte, so a frame going the wrong way is refused there.
constexpr unsigned char kWord[2][4] = {{'K', 'D', 'Q', 1}, {'K', 'D', 'A', 1}};

const unsigned char* wordOf(Direction direction) { return kWord[direction == Direction::Request ? 0 : 1]; }

std::string hexBytes(const unsigned char* data, std::size_t size)
{
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        if (i)
            out += ' ';
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0xF];
    }
    return out;
}

} // namespace

std::string header(Direction direction, std::uint32_t size)
{
    Writer w;
    for (int i = 0; i < 4; ++i)
        w.u8(wordOf(direction)[i]);
    w.u32(size);
    return w.take();
}

std::string FrameReader::incomplete() const
{
    // Until the header is complete, the frame's full length is unknown and cannot be reported.
    if (got_ < kHeaderSize)
        return "帧头只到了 " + std::to_string(got_) + " 字节就停了";
    return "帧只到了 " + std::to_string(got_) + " 字节就停了（应有 " + std::to_string(kHeaderSize + size_) + " 字节）";
}

std::size_t FrameReader::wanted() const
{
    if (state_ != State::More)
        return 0;
    // Header and payload are asked for separately: a new reader wants 8 bytes, 5 after three have
    // come, then the payload's size.
    if (got_ < kHeaderSize)
        return kHeaderSize - got_;
    return size_ - payload_.size();
}

// Takes pieces split anywhere, since progress is kept between calls. Header bytes go one by one,
// payload bytes in blocks. Once Done or Bad, further calls consume nothing.
FrameReader::State FrameReader::feed(const char* data, std::size_t size)
{
    const unsigned char* word = wordOf(expected_);
    for (std::size_t i = 0; i < size && state_ == State::More; ++i) {
        if (got_ < kHeaderSize) {
            header_[got_] = static_cast<unsigned char>(data[i]);
            ++got_;
            // got_ already counts this byte, hence the index got_ - 1.
            if (got_ <= 4 && header_[got_ - 1] != word[got_ - 1]) {
                problem_ = "收到的不是宿主的帧（开头为 " + hexBytes(header_, got_) + "）";
                state_ = State::Bad;
            } else if (got_ == kHeaderSize) {
                // The top byte is widened to unsigned first; shifted as an int, 0x80 or more would
                // not fit.
                size_ = header_[4] | (header_[5] << 8) | (header_[6] << 16)
                        | (static_cast<std::uint32_t>(header_[7]) << 24);
                // Checked before reserve, so a huge claimed length allocates nothing. Exactly
                // kMaxFrame is accepted.
                if (size_ > kMaxFrame) {
                    problem_ = "帧的长度 " + std::to_string(size_) + " 字节超过上限 " + std::to_string(kMaxFrame)
                               + " 字节";
                    state_ = State::Bad;
                } else {
                    payload_.reserve(size_);
                    // No payload byte will follow to finish an empty frame in the branch below.
                    if (size_ == 0)
                        state_ = State::Done;
                }
            }
            continue;
        }
        // Bytes past the frame stay unread: the frame ends here.
        const std::size_t n = std::min<std::size_t>(size - i, size_ - payload_.size());
        payload_.append(data + i, n);
        got_ += n;
        // The loop adds the last step itself. n is at least 1 here, as input remains and the
        // payload is still short.
        i += n - 1;
        if (payload_.size() == size_)
            state_ = State::Done;
    }
    return state_;
}

std::optional<std::string> frameOf(Direction direction, const std::string& payload)
{
    // Tested before the size is narrowed to 32 bits.
    if (payload.size() > kMaxFrame)
        return std::nullopt;
    return header(direction, static_cast<std::uint32_t>(payload.size())) + payload;
}

std::optional<std::string> readWhole(Direction expected, const ReadSome& readSome)
{
    FrameReader frame(expected);
    char buffer[4096];
    for (;;) {
        // An empty payload wants nothing more once its header is in.
        const std::size_t want = std::min(frame.wanted(), sizeof buffer);
        // A short read is fine, as the next pass asks for the rest. With full reads, a 10000-byte
        // payload takes 8, 4096, 4096 and 1808 bytes.
        const std::size_t got = want > 0 ? readSome(buffer, want) : 0;
        if (want > 0 && got == 0)
            return std::nullopt;
        switch (frame.feed(buffer, got)) {
        case FrameReader::State::Done:
            return frame.takePayload();
        case FrameReader::State::Bad:
            return std::nullopt;
        case FrameReader::State::More:
            break;
        }
    }
}

} // namespace kd::enc::wire
