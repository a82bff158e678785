// NewICDll, as the test tool calls it: 32-bit arguments and results, 0 means
// success, every buffer 100 zero-filled bytes, a trailing beep flag of 1.

#include "core/encoder/binding.h"

namespace kd::enc {

namespace {

using namespace binding;

constexpr std::size_t kBufferSize = 100;
constexpr std::int32_t kBeep = 1;

Buffer empty() { return zeroed(kBufferSize); }

// The result is not narrowed, and zero is the only success: a positive code is as much a failure
// as a negative one.
Outcome outcome(const Reply& r) { return {r.result, r.result == 0}; }
// `i` picks the buffer holding the card number: 0 where there is just one, 1 for IssueData. The
// text is filled in whatever the result was, so look at the outcome first.
CardNumber cardIn(const Reply& r, std::size_t i) { return {outcome(r), text(r.texts[i])}; }

class NewIcDll final : public IcTestLibrary {
public:
    explicit NewIcDll(Caller& caller) : caller_(caller) {}

    Status load() override { return caller_.load(); }
    Result<Outcome> openPort() override { return plain("OpenPort"); }
    Result<Outcome> closePort() override { return plain("ClosePort"); }
    Result<Outcome> beep() override { return plain("BeepNow"); }
    Result<CardNumber> cardNumber() override { return card("GetCardNo"); }
    Result<CardNumber> cardNumberForMhd() override { return card("GetCardNoForMHD"); }
    Result<CardNumber> cancelCard() override { return card("CancelCard"); }

    Result<CardData> readData() override
    {
        return run<CardData>(caller_, {"ReadData", Shape::I_BBI, {kBeep}, {empty(), empty()}},
                             [](const Reply& r) { return CardData{outcome(r), text(r.texts[0]), text(r.texts[1])}; });
    }

    Result<CardNumber> issueData(const QByteArray& data) override
    {
        // Buffer 0 carries the data in and buffer 1 receives the card number, hence the index 1
        // below.
        return run<CardNumber>(caller_, {"IssueData", Shape::I_BBI, {kBeep}, {zeroed(kBufferSize, bytes(data)), empty()}, /*writesCard=*/true},
                               [](const Reply& r) { return cardIn(r, 1); });
    }

    Result<Records> readRecord() override
    {
        // Numbers and buffers travel in separate lists and the shape says how they interleave:
        // here four buffers, then the flag.
        return run<Records>(caller_, {"ReadRecord", Shape::I_BBBBI, {kBeep}, {empty(), empty(), empty(), empty()}},
                            [](const Reply& r) {
                                return Records{outcome(r), text(r.texts[0]), text(r.texts[1]), text(r.texts[2]),
                                               text(r.texts[3])};
                            });
    }

    Result<Text> lockRoom() override
    {
        return run<Text>(caller_, {"GetRoomFor70", Shape::I_B, {}, {empty()}},
                         [](const Reply& r) { return Text{outcome(r), text(r.texts[0])}; });
    }

    Result<Text> lockRecord(int index) override
    {
        // The index precedes the buffer in this shape and is passed on as it stands; there is no
        // beep flag.
        return run<Text>(caller_, {"GetOneRecordFor70", Shape::I_IB, {index}, {empty()}},
                         [](const Reply& r) { return Text{outcome(r), text(r.texts[0])}; });
    }

private:
    Result<Outcome> plain(const char* function)
    {
        // I_V means no arguments, so name only functions without parameters here; others need a
        // shape matching their signature.
        return run<Outcome>(caller_, {function, Shape::I_V, {}, {}}, outcome);
    }
    Result<CardNumber> card(const char* function)
    {
        return run<CardNumber>(caller_, {function, Shape::I_BI, {kBeep}, {empty()}},
                               [](const Reply& r) { return cardIn(r, 0); });
    }

    // Not owned: the Caller handed to makeNewIcDll() must outlive this object.
    Caller& caller_;
};

} // namespace

std::unique_ptr<IcTestLibrary> makeNewIcDll(Caller& caller)
{
    return std::make_unique<NewIcDll>(caller);
}

} // namespace kd::enc
