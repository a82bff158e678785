/*
 * Runs one call of an encoder library's function by name, with its signature chosen from a fixed
 * set of shapes. The call is checked against its shape, the library is loaded, the symbol looked
 * up, each buffer copied into a block of its own, and the pointer cast to the shape's type and
 * called. What the library left in the blocks returns as texts beside the result. The check must
 * come before invoke, which indexes numbers and buffers without testing how many there are. A
 * failure before the call returns as an error with a code and a message.
 */
#include "core/encoder/direct_caller.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace kd::enc {

// Numbers come first in each pair, then buffers: S_BBS is {1, 2}, one number and two buffers.
Arity arityOf(Shape shape)
{
    switch (shape) {
    case Shape::S_V: return {0, 0};
    case Shape::S_S: return {1, 0};
    case Shape::S_B: return {0, 1};
    case Shape::S_BBS: return {1, 2};
    case Shape::S_BBBB: return {0, 4};
    case Shape::S_BBBBS: return {1, 4};
    case Shape::I_V: return {0, 0};
    case Shape::I_B: return {0, 1};
    case Shape::I_BI: return {1, 1};
    case Shape::I_BBI: return {1, 2};
    case Shape::I_BBBBI: return {1, 4};
    case Shape::I_IB: return {1, 1};
    }
    // A value outside the enum lands here. No size equals -1, so checkCall refuses such a call.
    return {-1, -1};
}

namespace {

std::string pathText(const std::filesystem::path& p)
{
#ifdef _WIN32
    // The cast turns char8_t text into plain char. The temporary lives until the end of the full
    // expression, by which time the string has copied it.
    return p.u8string().empty() ? std::string() : std::string(reinterpret_cast<const char*>(p.u8string().c_str()));
#else
    return p.native();
#endif
}

} // namespace

// The load error is used alone if a full path and tried folders are known and its text lacks "not
// found in". Otherwise the folders are listed, and the load error fills in only when there are
// none. The test depends on that wording, so the two must change together.
std::string loadFailureReason(const Library& lib)
{
    // Not found: where we looked. Found but refused: the system's reason.
    if (!lib.fullPath().empty() && !lib.triedFolders().empty() && lib.loadError().find("not found in") == std::string::npos)
        return lib.loadError();
    std::string out;
    for (const auto& folder : lib.triedFolders()) {
        if (!out.empty())
            out += "、";
        out += pathText(folder);
    }
    return out.empty() ? lib.loadError() : out;
}

namespace {

// Loses nothing for values checkCall let through; unchecked, 40000 would arrive as -25536.
short s(std::int32_t v) { return static_cast<short>(v); }

// Whether the shape's number arguments are 16-bit.
bool takesShorts(Shape shape)
{
    switch (shape) {
    case Shape::S_S:
    case Shape::S_BBS:
    case Shape::S_BBBBS: return true;
    case Shape::S_V:
    case Shape::S_B:
    case Shape::S_BBBB:
    case Shape::I_V:
    case Shape::I_B:
    case Shape::I_BI:
    case Shape::I_BBI:
    case Shape::I_BBBBI:
    case Shape::I_IB: return false;
    }
    return false;
}

} // namespace

std::string libraryMissingMessage(const std::string& file, const std::string& function, const std::string& why)
{
    return "无法加载编码器库 " + file + "（" + why + "），不能调用 " + function;
}

std::string functionMissingMessage(const std::string& file, const std::string& function)
{
    return "编码器库 " + file + " 中找不到函数 " + function;
}

Status checkCall(const Call& call)
{
    const Arity arity = arityOf(call.shape);
    if (static_cast<int>(call.numbers.size()) != arity.numbers
        || static_cast<int>(call.buffers.size()) != arity.buffers)
        return Error{kBadCall, "call of " + call.function + " does not fit its signature"};
    // A number the argument cannot hold would reach the library cut short.
    if (takesShorts(call.shape)) {
        for (const std::int32_t n : call.numbers) {
            // The range is not symmetric: -32768 passes, 32768 is refused.
            if (n < std::numeric_limits<short>::min() || n > std::numeric_limits<short>::max())
                return Error{kBadCall, "call of " + call.function + " has a number outside 16 bits"};
        }
    }
    // The libraries find a text's end by its NUL: without room for one they
    // would read past the block.
    for (const Buffer& b : call.buffers) {
        // A text of 9 bytes needs a capacity of at least 10. Capacity 0 is refused even for an
        // empty text.
        if (b.bytes.size() >= b.capacity)
            return Error{kBadCall, "call of " + call.function + " has a buffer with no room for its NUL"};
    }
    return {};
}

// Nothing can be verified from a void pointer, so the shape must match the function's real
// signature, argument order and widths included.
std::int32_t invoke(void* fn, Shape shape, const std::vector<std::int32_t>& n, const std::vector<char*>& b)
{
    using SV = short(KD_ENCODER_CALL*)();
    using SS = short(KD_ENCODER_CALL*)(short);
    using SB = short(KD_ENCODER_CALL*)(char*);
    using SBBS = short(KD_ENCODER_CALL*)(char*, char*, short);
    using SBBBB = short(KD_ENCODER_CALL*)(char*, char*, char*, char*);
    using SBBBBS = short(KD_ENCODER_CALL*)(char*, char*, char*, char*, short);
    using IV = int(KD_ENCODER_CALL*)();
    using IB = int(KD_ENCODER_CALL*)(char*);
    using IBI = int(KD_ENCODER_CALL*)(char*, int);
    using IBBI = int(KD_ENCODER_CALL*)(char*, char*, int);
    using IBBBBI = int(KD_ENCODER_CALL*)(char*, char*, char*, char*, int);
    using IIB = int(KD_ENCODER_CALL*)(int, char*);
    switch (shape) {
    // A short result is widened with its sign, so -1 stays -1 in the returned 32 bits.
    case Shape::S_V: return reinterpret_cast<SV>(fn)();
    case Shape::S_S: return reinterpret_cast<SS>(fn)(s(n[0]));
    case Shape::S_B: return reinterpret_cast<SB>(fn)(b[0]);
    case Shape::S_BBS: return reinterpret_cast<SBBS>(fn)(b[0], b[1], s(n[0]));
    case Shape::S_BBBB: return reinterpret_cast<SBBBB>(fn)(b[0], b[1], b[2], b[3]);
    case Shape::S_BBBBS: return reinterpret_cast<SBBBBS>(fn)(b[0], b[1], b[2], b[3], s(n[0]));
    case Shape::I_V: return reinterpret_cast<IV>(fn)();
    case Shape::I_B: return reinterpret_cast<IB>(fn)(b[0]);
    case Shape::I_BI: return reinterpret_cast<IBI>(fn)(b[0], n[0]);
    case Shape::I_BBI: return reinterpret_cast<IBBI>(fn)(b[0], b[1], n[0]);
    case Shape::I_BBBBI: return reinterpret_cast<IBBBBI>(fn)(b[0], b[1], b[2], b[3], n[0]);
    // The one shape whose number goes before its buffer.
    case Shape::I_IB: return reinterpret_cast<IIB>(fn)(n[0], b[0]);
    }
    return 0;
}

// library_ has to be declared before file_, because members are built in declaration order and
// file_ is computed from it. baseName has been moved from by then.
DirectCaller::DirectCaller(std::string baseName)
    : library_(std::move(baseName)), file_(libraryFileName(library_.baseName()))
{
}

Status DirectCaller::load()
{
    if (library_.load())
        return {};
    return Error{kLibraryMissing, loadFailureReason(library_)};
}

Result<Reply> DirectCaller::call(const Call& call)
{
    // Checked before loading, so a malformed call is reported as such even when the library is
    // missing.
    if (const Status ok = checkCall(call); !ok)
        return ok.error();
    if (const Status loaded = load(); !loaded)
        return Error{kLibraryMissing, libraryMissingMessage(file_, call.function, loaded.error().message)};
    void* fn = library_.symbol(call.function.c_str());
    if (!fn)
        return Error{kFunctionMissing, functionMissingMessage(file_, call.function)};

    // Each buffer is a block of exactly its capacity: the bytes, then zeros.
    std::vector<std::vector<char>> blocks;
    // These point into the blocks, which must stay alive and keep their size until the texts are
    // read back.
    std::vector<char*> pointers;
    blocks.reserve(call.buffers.size());
    for (const Buffer& b : call.buffers) {
        // With capacity 100 and 5 bytes of text, 95 zeros follow the text.
        std::vector<char>& block = blocks.emplace_back(std::max<std::size_t>(b.capacity, 1), '\0');
        std::copy(b.bytes.begin(), b.bytes.end(), block.begin());
        pointers.push_back(block.data());
    }
    Reply reply;
    reply.result = invoke(fn, call.shape, call.numbers, pointers);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::size_t capacity = call.buffers[i].capacity;
        // Stops at the first NUL, or at the capacity when the library overwrote all of them.
        reply.texts.emplace_back(blocks[i].data(), strnlen(blocks[i].data(), capacity));
    }
    return reply;
}

} // namespace kd::enc
