// Icdll, as the card reading module declares it: 16-bit arguments and
// results, 0 means success, by-reference texts set to 100 blanks first.

#include "core/encoder/binding.h"

namespace kd::enc {

namespace {

using namespace binding;

Outcome outcome(const Reply& r)
{
    const auto code = static_cast<std::int16_t>(r.result);
    return {code, code == 0};
}

class Icdll final : public IcCardReader {
public:
    explicit Icdll(Caller& caller) : caller_(caller) {}

    Result<Outcome> openPort() override { return run<Outcome>(caller_, {"OpenPort", Shape::S_V, {}, {}}, outcome); }

    Result<CardData> readData() override
    {
        constexpr std::int32_t kBeep = 1;
        return run<CardData>(caller_, {"ReadData", Shape::S_BBS, {kBeep}, {blanks(), blanks()}},
                             [](const Reply& r) { return CardData{outcome(r), text(r.texts[0]), text(r.texts[1])}; });
    }

    Result<Outcome> closePort() override { return run<Outcome>(caller_, {"ClosePort", Shape::S_V, {}, {}}, outcome); }

private:
    Caller& caller_;
};

} // namespace

std::unique_ptr<IcCardReader> makeIcdll(Caller& caller)
{
    return std::make_unique<Icdll>(caller);
}

} // namespace kd::enc
