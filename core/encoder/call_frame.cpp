/*
 * Carries out one described library call and turns what happened into a Reply or an Error.
 * CallFrame::call keeps a fixed order: check the description, load, look up the export, lay out
 * the buffers, invoke, inspect the guards, read the texts. invoke relies on that order, since it
 * indexes the numbers and blocks without checking them. The templates turn the run-time shape into
 * a compile-time one, so the function pointer type comes from the signature table.
 */
#include "core/encoder/call_frame.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace kd::enc {

namespace {

// Not zero, so a terminating NUL written one byte past the capacity shows up as a change.
constexpr unsigned char kGuardByte = 0xA5;

// The C type behind each CType.
template <CType T>
struct CTypeOf;
template <>
struct CTypeOf<CType::Short> {
    using type = short;
};
template <>
struct CTypeOf<CType::Int> {
    using type = int;
};
template <>
struct CTypeOf<CType::Text> {
    using type = char*;
};

// Which number or buffer argument `index` of `shape` is: how many of its kind
// come before it.
constexpr std::size_t positionAmongKind(Shape shape, std::size_t index)
{
    const Signature& s = signatureOf(shape);
    const bool text = s.arguments[index] == CType::Text;
    // Numbers and buffers travel in separate lists. For arguments (Text, Int, Text), index 2 gives
    // 1, the second buffer, and index 1 gives 0, the first number.
    std::size_t n = 0;
    for (std::size_t i = 0; i < index; ++i)
        n += (s.arguments[i] == CType::Text) == text;
    return n;
}

// Refers to the caller's lists without copying them, so it must not outlive the invoke call.
struct Arguments {
    const std::vector<std::int32_t>& numbers;
    const std::vector<char*>& blocks;
};

// The type and the list position are settled at compile time. The cast to short loses nothing once
// checkCall has passed the number.
template <Shape S, std::size_t I>
typename CTypeOf<signatureOf(S).arguments[I]>::type argument(const Arguments& a)
{
    constexpr CType type = signatureOf(S).arguments[I];
    constexpr std::size_t at = positionAmongKind(S, I);
    if constexpr (type == CType::Text)
        return a.blocks[at];
    else
        return static_cast<typename CTypeOf<type>::type>(a.numbers[at]);
}

// The call through a pointer of exactly the row's C signature.
template <Shape S, std::size_t... I>
std::int32_t callAs(void* fn, const Arguments& a, std::index_sequence<I...>)
{
    using Result = typename CTypeOf<signatureOf(S).result>::type;
    using Function = Result(KD_ENCODER_CALL*)(typename CTypeOf<signatureOf(S).arguments[I]>::type...);
    // Correct only if the export really has this signature. Nothing at run time can confirm that,
    // so a wrong table row means undefined behaviour.
    return reinterpret_cast<Function>(fn)(argument<S, I>(a)...);
}

// Relies on each Shape's numeric value being its row in kSignatures.
template <std::size_t... Row>
std::int32_t dispatch(void* fn, Shape shape, const Arguments& a, std::index_sequence<Row...>)
{
    std::int32_t result = 0;
    // The fold tries the rows in order: a different row gives false and the next is tried, while
    // the matching one makes the call and gives true, which ends the walk. A shape matching no row
    // makes no call and leaves the result 0.
    static_cast<void>(((static_cast<std::size_t>(shape) == Row
                            ? (result = callAs<static_cast<Shape>(Row)>(
                                   fn, a, std::make_index_sequence<kSignatures[Row].count>{}),
                               true)
                            : false)
                       || ...));
    return result;
}

// Only Short narrows a number: 32767 fits, 32768 does not.
bool fits(std::int32_t n, CType type)
{
    return type != CType::Short
           || (n >= std::numeric_limits<short>::min() && n <= std::numeric_limits<short>::max());
}

} // namespace

std::int32_t invoke(void* fn, Shape shape, const std::vector<std::int32_t>& numbers, const std::vector<char*>& blocks)
{
    return dispatch(fn, shape, Arguments{numbers, blocks}, std::make_index_sequence<kShapeCount>{});
}

Status checkCall(const Call& call)
{
    // Has to come first, because arityOf and numberType are then given a shape that isShape
    // accepted.
    if (!isShape(static_cast<std::uint32_t>(call.shape)))
        return Error{kBadCall, "call of " + call.function + " does not fit its signature"};
    const Arity arity = arityOf(call.shape);
    if (static_cast<int>(call.numbers.size()) != arity.numbers
        || static_cast<int>(call.buffers.size()) != arity.buffers)
        return Error{kBadCall, "call of " + call.function + " does not fit its signature"};
    // A number the argument cannot hold would reach the library cut short.
    for (std::size_t i = 0; i < call.numbers.size(); ++i) {
        if (!fits(call.numbers[i], numberType(call.shape, i)))
            return Error{kBadCall, "call of " + call.function + " has a number outside 16 bits"};
    }
    // The libraries find a text's end by its NUL: without room for one they
    // would read past the block.
    for (const Buffer& b : call.buffers) {
        // "ab" needs a capacity of at least 3, and a capacity of 0 is refused even for an empty
        // text. The copy in CallFrame::call depends on this to stay inside the capacity.
        if (b.bytes.size() >= b.capacity)
            return Error{kBadCall, "call of " + call.function + " has a buffer with no room for its NUL"};
    }
    return {};
}

// When the library was not found but no folder was recorded either, the loader's text is used, so
// the folder list in the message is not left empty.
std::string loadFailureReason(const Library& lib)
{
    // Not found: where we looked. Found but refused: the loader's reason.
    if (lib.loadFailure() != kNotFound || lib.triedFolders().empty())
        return lib.loadError();
    std::string out;
    for (const auto& folder : lib.triedFolders()) {
        if (!out.empty())
            out += "、";
        out += pathText(folder);
    }
    return out;
}

std::string libraryMissingMessage(const std::string& file, const std::string& function, const std::string& why)
{
    return "无法加载编码器库 " + file + "（" + why + "），不能调用 " + function;
}

std::string functionMissingMessage(const std::string& file, const std::string& function)
{
    return "编码器库 " + file + " 中找不到函数 " + function;
}

std::string overrunMessage(const std::string& file, const std::string& function, const std::string& detail)
{
    return "编码器库 " + file + " 在 " + function + " 中写出了缓冲区范围（" + detail + "），结果未被采用。";
}

// file_ is built from library_.baseName() because baseName has been moved from by then. This needs
// library_ to stay declared before file_, as members are initialised in declaration order.
CallFrame::CallFrame(std::string baseName)
    : library_(std::move(baseName)), file_(libraryFileName(library_.baseName()))
{
}

Status CallFrame::load()
{
    if (library_.load())
        return {};
    return Error{kLibraryMissing, loadFailureReason(library_)};
}

// One given path involves no folder search, so the loader's own reason is reported.
Status CallFrame::loadFile(const std::filesystem::path& file)
{
    if (library_.loadFile(file))
        return {};
    return Error{kLibraryMissing, library_.loadError()};
}

Result<Reply> CallFrame::call(const Call& call)
{
    if (const Status ok = checkCall(call); !ok)
        return ok.error();
    // load() gives the bare reason; the library and function names are added here.
    if (const Status loaded = load(); !loaded)
        return Error{kLibraryMissing, libraryMissingMessage(file_, call.function, loaded.error().message)};
    void* fn = library_.symbol(call.function.c_str());
    if (!fn)
        return Error{kFunctionMissing, functionMissingMessage(file_, call.function)};

    // Each buffer is its capacity of the bytes and then zeros, and a guard
    // the library is not told about.
    std::vector<std::vector<unsigned char>> blocks;
    // These point into the storage of the blocks, which must not be resized until the texts have
    // been read.
    std::vector<char*> pointers;
    blocks.reserve(call.buffers.size());
    for (const Buffer& b : call.buffers) {
        // A capacity of 101 gives 101 + 4096 = 4197 bytes, all guard value at first. The next two
        // lines zero the first 101 and copy the text over their start, leaving the guard
        // untouched.
        auto& block = blocks.emplace_back(b.capacity + kGuard, kGuardByte);
        std::fill(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(b.capacity), 0);
        std::copy(b.bytes.begin(), b.bytes.end(), block.begin());
        pointers.push_back(reinterpret_cast<char*>(block.data()));
    }
    Reply reply;
    reply.result = invoke(fn, call.shape, call.numbers, pointers);
    // The first spoiled guard ends the call with an error, dropping the result and the texts
    // gathered so far.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::size_t capacity = call.buffers[i].capacity;
        const auto& block = blocks[i];
        const auto spoiled = std::find_if(block.begin() + static_cast<std::ptrdiff_t>(capacity), block.end(),
                                          [](unsigned char c) { return c != kGuardByte; });
        // Buffer and byte are reported counting from 1: with capacity 101, a changed byte at
        // offset 101 is named as byte 102.
        if (spoiled != block.end())
            return Error{kBufferOverrun,
                         overrunMessage(file_, call.function,
                                        "缓冲区 " + std::to_string(i + 1) + " 只有 " + std::to_string(capacity)
                                            + " 字节，库写到了第 " + std::to_string(spoiled - block.begin() + 1)
                                            + " 字节")};
        const char* text = reinterpret_cast<const char*>(block.data());
        // The library may have overwritten the NUL, so the search stops at the capacity and the
        // text is then exactly that long.
        reply.texts.emplace_back(text, strnlen(text, capacity));
    }
    return reply;
}

} // namespace kd::enc
