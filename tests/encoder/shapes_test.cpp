// The table of C signatures: each shape reads as the makers' headers declare
// it, a call of each shape reaches a function of that signature with every
// argument in its place (through the in-process caller, built from the
// table), and the codec carries each shape and no other.

#include "core/encoder/direct_caller.h"
#include "core/encoder/wire.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

using namespace kd::enc;

namespace {

struct Row {
    const char* name;
    Shape shape;
    const char* declaration;
};
void PrintTo(const Row& r, std::ostream* os)
{
    *os << r.name;
}

const Row kRows[] = {
    {"S_V", Shape::S_V, "short f()"},
    {"S_S", Shape::S_S, "short f(short)"},
    {"S_B", Shape::S_B, "short f(char*)"},
    {"S_BBS", Shape::S_BBS, "short f(char*, char*, short)"},
    {"S_BBBB", Shape::S_BBBB, "short f(char*, char*, char*, char*)"},
    {"S_BBBBS", Shape::S_BBBBS, "short f(char*, char*, char*, char*, short)"},
    {"I_V", Shape::I_V, "int f()"},
    {"I_B", Shape::I_B, "int f(char*)"},
    {"I_BI", Shape::I_BI, "int f(char*, int)"},
    {"I_BBI", Shape::I_BBI, "int f(char*, char*, int)"},
    {"I_BBBBI", Shape::I_BBBBI, "int f(char*, char*, char*, char*, int)"},
    {"I_IB", Shape::I_IB, "int f(int, char*)"},
};

TEST(ShapeTable, ListsEveryShapeOnce)
{
    EXPECT_EQ(std::size(kRows), kShapeCount);
}

class Shapes : public ::testing::TestWithParam<Row> {};

TEST_P(Shapes, ReadAsTheirCDeclaration)
{
    EXPECT_EQ(declarationOf(GetParam().shape), GetParam().declaration);
}

// The number is one a short holds, so every shape can take it.
constexpr std::int32_t kNumber = 1234;

Call probeCall(Shape shape)
{
    const Arity arity = arityOf(shape);
    Call call{"kd_probe_", shape, {}, {}};
    for (const Row& r : kRows)
        if (r.shape == shape)
            call.function += r.name;
    call.numbers.assign(static_cast<std::size_t>(arity.numbers), kNumber);
    call.buffers.assign(static_cast<std::size_t>(arity.buffers), Buffer{"", 8});
    return call;
}

TEST_P(Shapes, CarryEveryArgumentToItsPlace)
{
    // The probe library sits beside this program.
    ::unsetenv("ENCODER_LIB_DIR");
    DirectCaller caller("EncoderProbe");
    const Call call = probeCall(GetParam().shape);
    const auto r = caller.call(call);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->result, call.numbers.empty() ? 7 : kNumber);
    ASSERT_EQ(r->texts.size(), call.buffers.size());
    for (std::size_t i = 0; i < r->texts.size(); ++i)
        EXPECT_EQ(r->texts[i], "b" + std::to_string(i + 1));
}

TEST_P(Shapes, CrossTheChannelAsThemselves)
{
    const Call call = probeCall(GetParam().shape);
    const auto decoded = wire::decodeRequest(wire::encode(wire::Request{wire::Kind::Call, {}, call}));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->call.shape, call.shape);
    EXPECT_EQ(decoded->call.numbers, call.numbers);
    EXPECT_EQ(decoded->call.buffers.size(), call.buffers.size());
}

INSTANTIATE_TEST_SUITE_P(Table, Shapes, ::testing::ValuesIn(kRows),
                         [](const auto& r) { return std::string(r.param.name); });

TEST(ShapeTable, ShapesOutsideItDoNotCrossTheChannel)
{
    std::string frame = wire::encode(wire::Request{wire::Kind::Call, {}, probeCall(Shape::S_V)});
    // kind, the function's length and name, then the shape.
    const std::size_t at = 1 + 4 + std::string("kd_probe_S_V").size();
    frame[at] = static_cast<char>(kShapeCount);
    EXPECT_FALSE(wire::decodeRequest(frame));
    frame[at] = static_cast<char>(kShapeCount - 1);
    EXPECT_TRUE(wire::decodeRequest(frame));
}

} // namespace
