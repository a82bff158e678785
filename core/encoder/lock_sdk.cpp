// LockSDK: 16-bit arguments and results, 1 means success. Every by-reference
// text starts as 100 blanks, or as the value the caller puts in it.

#include "core/encoder/binding.h"

namespace kd::enc {

namespace {

using namespace binding;

Outcome outcome(const Reply& r)
{
    // Only the low 16 bits count: a raw 65535 is kept as -1, a failure.
    const auto code = static_cast<std::int16_t>(r.result);
    return {code, code == 1};
}

class LockSdk final : public GuestCardEncoder {
public:
    explicit LockSdk(Caller& caller) : caller_(caller) {}

    Result<Outcome> configure(std::int16_t lockType) override
    {
        return run<Outcome>(caller_, {"TP_Configuration", Shape::S_S, {lockType}, {}}, outcome);
    }

    Result<WriteOutcome> write(const GuestCard& card) override
    {
        // The card number goes in as blanks and is not read back.
        return run<WriteOutcome>(caller_,
                                 {"TP_MakeGuestCardEx", Shape::S_BBBBS, {0},
                                  {blanks(), variable(bytes(card.room)), variable(bytes(card.checkIn)),
                                   variable(bytes(card.checkOut))},
                                  /*writesCard=*/true},
                                 [](const Reply& r) {
                                     // texts[0] is the card number and is skipped. The other three
                                     // come from the reply, so the caller sees what the buffers
                                     // held after the call, not the values it passed in.
                                     return WriteOutcome{outcome(r),
                                                         {text(r.texts[1]), text(r.texts[2]), text(r.texts[3])}};
                                 });
    }

    Result<ReadOutcome> read() override
    {
        // The four buffers come back in the order write() sends them: card number, room, check-in,
        // check-out.
        return run<ReadOutcome>(caller_, {"TP_ReadGuestCard", Shape::S_BBBB, {}, {blanks(), blanks(), blanks(), blanks()}},
                                [](const Reply& r) {
                                    return ReadOutcome{outcome(r), text(r.texts[0]),
                                                       {text(r.texts[1]), text(r.texts[2]), text(r.texts[3])}};
                                });
    }

    Result<Outcome> cancel() override
    {
        // The shape calls for one buffer, but outcome() looks at the result alone, so its text is
        // dropped.
        return run<Outcome>(caller_, {"TP_CancelCard", Shape::S_B, {}, {blanks()}}, outcome);
    }

private:
    // Not owned: the Caller handed to makeLockSdk() must outlive the encoder.
    Caller& caller_;
};

} // namespace

std::unique_ptr<GuestCardEncoder> makeLockSdk(Caller& caller)
{
    return std::make_unique<LockSdk>(caller);
}

} // namespace kd::enc
