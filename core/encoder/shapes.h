#pragma once
// The C signatures the makers' libraries use, as one table. The callers build
// each function pointer from it (call_frame.cpp), the checks before a call
// take their counts and widths from it, and the codec knows from it which
// shapes exist. A library whose signature is not here yet adds its name to
// Shape and one row to kSignatures - nothing else.
//
// Plain C++ (no Qt): the host and the test tool use it.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

namespace kd::enc {

// A signature's name: result type, then arguments in order (S = 16-bit
// short, I = 32-bit int, B = char* buffer), all in the libraries' calling
// convention (KD_ENCODER_CALL).
enum class Shape : std::uint8_t {
    S_V,
    S_S,
    S_B,
    S_BBS,
    S_BBBB,
    S_BBBBS,
    I_V,
    I_B,
    I_BI,
    I_BBI,
    I_BBBBI,
    I_IB,
};

// The C types a signature is made of.
enum class CType : std::uint8_t { Short, Int, Text };

constexpr std::size_t kMaxArguments = 5;

struct Signature {
    Shape shape;
    CType result;
    std::uint8_t count;  // arguments
    CType arguments[kMaxArguments];
};

// One row a shape, in the order of Shape's values.
inline constexpr Signature kSignatures[] = {
    {Shape::S_V, CType::Short, 0, {}},
    {Shape::S_S, CType::Short, 1, {CType::Short}},
    {Shape::S_B, CType::Short, 1, {CType::Text}},
    {Shape::S_BBS, CType::Short, 3, {CType::Text, CType::Text, CType::Short}},
    {Shape::S_BBBB, CType::Short, 4, {CType::Text, CType::Text, CType::Text, CType::Text}},
    {Shape::S_BBBBS, CType::Short, 5, {CType::Text, CType::Text, CType::Text, CType::Text, CType::Short}},
    {Shape::I_V, CType::Int, 0, {}},
    {Shape::I_B, CType::Int, 1, {CType::Text}},
    {Shape::I_BI, CType::Int, 2, {CType::Text, CType::Int}},
    {Shape::I_BBI, CType::Int, 3, {CType::Text, CType::Text, CType::Int}},
    {Shape::I_BBBBI, CType::Int, 5, {CType::Text, CType::Text, CType::Text, CType::Text, CType::Int}},
    {Shape::I_IB, CType::Int, 2, {CType::Int, CType::Text}},
};

constexpr std::size_t kShapeCount = std::size(kSignatures);

namespace detail {
constexpr bool rowsInOrder()
{
    for (std::size_t i = 0; i < kShapeCount; ++i)
        if (static_cast<std::size_t>(kSignatures[i].shape) != i || kSignatures[i].count > kMaxArguments)
            return false;
    return true;
}
} // namespace detail
static_assert(detail::rowsInOrder(), "kSignatures holds one row a Shape, in Shape's order");

// Whether a number read off the channel names a shape.
constexpr bool isShape(std::uint32_t value) { return value < kShapeCount; }

constexpr const Signature& signatureOf(Shape shape) { return kSignatures[static_cast<std::size_t>(shape)]; }

// How many numbers and buffers a shape takes.
struct Arity {
    int numbers;
    int buffers;
};

constexpr Arity arityOf(Shape shape)
{
    const Signature& s = signatureOf(shape);
    Arity arity{0, 0};
    for (std::size_t i = 0; i < s.count; ++i)
        ++(s.arguments[i] == CType::Text ? arity.buffers : arity.numbers);
    return arity;
}

// The type of the shape's `index`-th number argument.
constexpr CType numberType(Shape shape, std::size_t index)
{
    const Signature& s = signatureOf(shape);
    for (std::size_t i = 0; i < s.count; ++i) {
        if (s.arguments[i] == CType::Text)
            continue;
        if (index-- == 0)
            return s.arguments[i];
    }
    return CType::Int;
}

// The shape as a C declaration of a function f, e.g. "short f(char*, char*,
// short)", for messages and tests.
inline std::string declarationOf(Shape shape)
{
    constexpr const char* kNames[] = {"short", "int", "char*"};
    const Signature& s = signatureOf(shape);
    std::string out = std::string(kNames[static_cast<int>(s.result)]) + " f(";
    for (std::size_t i = 0; i < s.count; ++i)
        out += std::string(i ? ", " : "") + kNames[static_cast<int>(s.arguments[i])];
    return out + ")";
}

} // namespace kd::enc
