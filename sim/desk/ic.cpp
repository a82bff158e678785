/*
 * Carries out the card encoder's operations, each as one call() whose lambda works on the desk and
 * returns a result code. The lambdas test the port first, then the card or the lock's data, and
 * copy what the caller wants into local optionals. The caller's buffers are filled after call()
 * returns, and then just for a result of kOk with the optional set. The open port is part of the
 * desk, not of the process, so openPort must have succeeded on this desk before the other
 * operations can, closePort aside.
 */
#include "sim/desk/ic.h"

#include "sim/desk/desk.h"

#include <cstring>
#include <optional>
#include <string>

namespace kd::sim::ic {

namespace {
// Whether a written card can be read: the port must be open and a card with
// data must lie there.
std::int64_t writtenCard(const Desk& d)
{
    // The order decides the code: a blank card behind a closed port gives 1, not 7.
    if (!d.portOpen)
        return kPortClosed;
    if (d.card.state == CardState::None)
        return kNoCard;
    if (d.card.state == CardState::Blank)
        return kBlankCard;
    return kOk;
}
} // namespace

std::int64_t openPort(const char* library)
{
    return call(library, "OpenPort", kDeskUnavailable, [](Desk& d, bool& changed) {
        // Opening an open port still gives 0 but marks no change, so nothing needs saving.
        changed = !d.portOpen;
        d.portOpen = true;
        return std::int64_t{kOk};
    });
}

std::int64_t closePort(const char* library)
{
    return call(library, "ClosePort", kDeskUnavailable, [](Desk& d, bool& changed) {
        changed = d.portOpen;
        d.portOpen = false;
        return std::int64_t{kOk};
    });
}

std::int64_t beep(const char* library, const char* function)
{
    return call(library, function, kDeskUnavailable, [](Desk& d, bool&) {
        return std::int64_t{d.portOpen ? kOk : kPortClosed};
    });
}

std::int64_t getCardNo(const char* library, const char* function, char* card, std::size_t cardCap)
{
    std::optional<std::string> number;
    const auto r = call(library, function, kDeskUnavailable, [&](Desk& d, bool&) -> std::int64_t {
        if (!d.portOpen)
            return kPortClosed;
        // A blank card passes, unlike in readData, because it has a number too.
        if (d.card.state == CardState::None)
            return kNoCard;
        number = d.card.number;
        return kOk;
    });
    // Both tests count: a scripted 0 skips the lambda, which leaves `number` unset and the buffer
    // untouched.
    if (r == kOk && number)
        putText(card, cardCap, *number);
    return r;
}

std::int64_t readData(const char* library, char* data, std::size_t dataCap, char* card,
                      std::size_t cardCap)
{
    std::optional<std::string> text, number;
    const auto r = call(library, "ReadData", kDeskUnavailable, [&](Desk& d, bool&) -> std::int64_t {
        if (const std::int64_t unreadable = writtenCard(d); unreadable != kOk)
            return unreadable;
        text = d.card.data;
        number = d.card.number;
        return kOk;
    });
    if (r == kOk && text) {
        putText(data, dataCap, *text);
        // `number` is set together with `text`, so the test above covers both.
        putText(card, cardCap, *number);
    }
    return r;
}

std::int64_t issueData(const char* library, const char* text, std::size_t textCap, char* card,
                       std::size_t cardCap)
{
    // Copied first: the text may sit in the very buffer a result overwrites.
    const std::string content = text ? std::string(text, strnlen(text, textCap)) : std::string();
    std::optional<std::string> number;
    const auto r = call(library, "IssueData", kDeskUnavailable, [&](Desk& d, bool& changed) -> std::int64_t {
        if (!d.portOpen)
            return kPortClosed;
        if (d.card.state == CardState::None)
            return kNoCard;
        // Null and empty texts both end here, after the port and card checks, and the card keeps
        // its data and number.
        if (content.empty())
            return kNothingToWrite;
        // Starting from a default Card clears the door, both times and the flags, so nothing of an
        // earlier guest card survives the write.
        Card written;
        written.state = CardState::Written;
        written.number = nextCardNumber(d);
        written.data = content;
        d.card = written;
        changed = true;
        number = written.number;
        return kOk;
    });
    if (r == kOk && number)
        putText(card, cardCap, *number);
    return r;
}

std::int64_t cancelCard(const char* library, const char* function, char* card, std::size_t cardCap)
{
    std::optional<std::string> number;
    const auto r = call(library, function, kDeskUnavailable, [&](Desk& d, bool& changed) -> std::int64_t {
        if (!d.portOpen)
            return kPortClosed;
        // Qualified because the plain name would find the function being defined here, which hides
        // the desk's own.
        number = kd::sim::cancelCard(d, changed);
        return number ? kOk : kNoCard;
    });
    if (r == kOk && number)
        putText(card, cardCap, *number);
    return r;
}

// The four buffers share one `cap`, so each must have room for that many bytes. A card written by
// issueData has no door or times: the result is still 0, with three empty texts and the number.
std::int64_t readRecord(const char* library, char* first, char* second, char* third, char* card,
                        std::size_t cap)
{
    std::optional<Card> seen;
    const auto r = call(library, "ReadRecord", kDeskUnavailable, [&](Desk& d, bool&) -> std::int64_t {
        if (const std::int64_t unreadable = writtenCard(d); unreadable != kOk)
            return unreadable;
        seen = d.card;
        return kOk;
    });
    if (r == kOk && seen) {
        putText(first, cap, seen->door);
        putText(second, cap, seen->inTime);
        putText(third, cap, seen->outTime);
        putText(card, cap, seen->number);
    }
    return r;
}

std::int64_t getRoom(const char* library, const char* function, char* room, std::size_t cap)
{
    std::optional<std::string> text;
    const auto r = call(library, function, kDeskUnavailable, [&](Desk& d, bool&) -> std::int64_t {
        if (!d.portOpen)
            return kPortClosed;
        // An empty room name stands for no room, so it gives 3 instead of a 0 with empty text.
        if (d.lockRoom.empty())
            return kNoRecord;
        text = d.lockRoom;
        return kOk;
    });
    if (r == kOk && text)
        putText(room, cap, *text);
    return r;
}

std::int64_t getRecord(const char* library, const char* function, std::int64_t index, char* record,
                       std::size_t cap)
{
    std::optional<std::string> text;
    const auto r = call(library, function, kDeskUnavailable, [&](Desk& d, bool&) -> std::int64_t {
        if (!d.portOpen)
            return kPortClosed;
        // Checked at full width before the cast below: with a 32-bit int, index 4294967297 would
        // otherwise narrow to 1 and return the first record.
        if (index < 1 || index > 210)
            return kNoRecord;
        const auto it = d.records.find(static_cast<int>(index));
        if (it == d.records.end())
            return kNoRecord;
        text = it->second;
        return kOk;
    });
    if (r == kOk && text)
        putText(record, cap, *text);
    return r;
}

} // namespace kd::sim::ic
