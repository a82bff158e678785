// Simulated lock encoder library (libLockSDK.so). Results: 1 done, else one
// of the codes below (listed in sim/README.md). Buffers are the callers'
// texts: a function writes at most as many bytes as the text held, ending
// with a NUL inside that room.

#include "sim/desk/desk.h"
#include "sim/desk/export.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace kd::sim;

constexpr short kOk = 1;
constexpr short kUnknownLockType = -1;
constexpr short kNoCard = -2;
constexpr short kNotGuestCard = -3;   // blank, or written by the IC encoder
constexpr short kNoDoorCode = -4;
constexpr short kBadInTime = -5;
constexpr short kBadOutTime = -6;
constexpr short kOutNotAfterIn = -7;
constexpr short kDeskUnavailable = -9;

constexpr const char* kLibrary = "LockSDK";

// Results are 16-bit; a scripted value is cut to its low 16 bits as the
// caller would see it.
short narrow(std::int64_t v)
{
    return static_cast<short>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(v) & 0xFFFFu));
}

std::string text(const char* s)
{
    return s ? std::string(s) : std::string();
}

short readGuestCard(const char* function, char* scardno, char* sroom, char* sintime,
                    char* souttime, short* iflags)
{
    const std::size_t caps[] = {filledCapacity(scardno), filledCapacity(sroom),
                                filledCapacity(sintime), filledCapacity(souttime)};
    std::optional<Card> seen;
    const auto r = call(kLibrary, function, kDeskUnavailable, [&](Desk& d, bool&) -> std::int64_t {
        if (d.card.state == CardState::None)
            return kNoCard;
        if (d.card.state == CardState::Blank || d.card.door.empty())
            return kNotGuestCard;
        seen = d.card;
        return kOk;
    });
    if (r == kOk && seen) {
        putText(scardno, caps[0], seen->number);
        putText(sroom, caps[1], seen->door);
        putText(sintime, caps[2], seen->inTime);
        putText(souttime, caps[3], seen->outTime);
        if (iflags)
            *iflags = seen->flags;
    }
    return narrow(r);
}

} // namespace

// Lock types 0 to 9 are known; any other is refused.
KD_SIM_EXPORT short KD_ENCODER_CALL TP_Configuration(short doortype)
{
    return narrow(call(kLibrary, "TP_Configuration", kDeskUnavailable, [doortype](Desk&, bool&) {
        return std::int64_t{doortype >= 0 && doortype <= 9 ? kOk : kUnknownLockType};
    }));
}

KD_SIM_EXPORT short KD_ENCODER_CALL TP_MakeGuestCardEx(char* scardno, char* sroom, char* sintime,
                                                       char* souttime, short iflags)
{
    const std::size_t cardCap = filledCapacity(scardno);
    // Copied first: the texts are the caller's buffers, and scardno may
    // share room with them.
    const std::string door = text(sroom);
    const std::string in = text(sintime);
    const std::string out = text(souttime);
    std::optional<std::string> number;
    const auto r = call(kLibrary, "TP_MakeGuestCardEx", kDeskUnavailable,
                        [&](Desk& d, bool& changed) -> std::int64_t {
        switch (makeGuestCard(d, door, in, out, iflags)) {
        case WriteProblem::NoCard: return kNoCard;
        case WriteProblem::NoDoorCode: return kNoDoorCode;
        case WriteProblem::BadInTime: return kBadInTime;
        case WriteProblem::BadOutTime: return kBadOutTime;
        case WriteProblem::OutNotAfterIn: return kOutNotAfterIn;
        case WriteProblem::None: break;
        }
        changed = true;
        number = d.card.number;
        return kOk;
    });
    if (r == kOk && number)
        putText(scardno, cardCap, *number);
    return narrow(r);
}

KD_SIM_EXPORT short KD_ENCODER_CALL TP_ReadGuestCard(char* scardno, char* sroom, char* sintime,
                                                     char* souttime)
{
    return readGuestCard("TP_ReadGuestCard", scardno, sroom, sintime, souttime, nullptr);
}

KD_SIM_EXPORT short KD_ENCODER_CALL TP_ReadGuestCardEx(char* scardno, char* sroom, char* sintime,
                                                       char* souttime, short* iflags)
{
    return readGuestCard("TP_ReadGuestCardEx", scardno, sroom, sintime, souttime, iflags);
}

// Blanks the card; the card keeps its number, which goes to scardno.
KD_SIM_EXPORT short KD_ENCODER_CALL TP_CancelCard(char* scardno)
{
    const std::size_t cap = filledCapacity(scardno);
    std::optional<std::string> number;
    const auto r = call(kLibrary, "TP_CancelCard", kDeskUnavailable,
                        [&](Desk& d, bool& changed) -> std::int64_t {
        number = cancelCard(d, changed);
        return number ? kOk : kNoCard;
    });
    if (r == kOk && number)
        putText(scardno, cap, *number);
    return narrow(r);
}
