/*
 * Keeps the virtual encoder desk in one text file, desk.ini, and plays cards, lock records and
 * scripted faults on it. Nothing is held in memory between calls: update and read go through
 * withLockedDesk, which locks the folder, parses the file into a Desk, runs a callback and saves
 * only if that returns true. call builds on them to run one simulated library function with its
 * delay and its scripted result or real body. The card functions change just the Desk they are
 * given, so their work lasts only if the surrounding callback asks for the save.
 */
#include "sim/desk/desk.h"

#include "sim/desk/desk_file.h"

#include "core/platform/path_text.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

namespace kd::sim {

namespace {

// Values are kept verbatim apart from these three escapes, so blanks at the
// ends of a door code survive and a line break in card data cannot split a
// line.
std::string escape(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Reverses escape. An unknown escape loses its backslash, so a hand-written "\x" reads as "x",
// while a single backslash at the very end is kept.
std::string unescape(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[++i];
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Blanks and tabs around the number are allowed, but anything else left over, or a value outside
// the range of T, gives nothing: "40000" fails as a std::int16_t.
template <typename T>
std::optional<T> number(std::string_view s)
{
    s = trim(s);
    T v{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty())
        return std::nullopt;
    return v;
}

const char* stateName(CardState s)
{
    switch (s) {
    case CardState::Blank: return "blank";
    case CardState::Written: return "written";
    case CardState::None: break;
    }
    return "none";
}

bool startsWith(std::string_view s, std::string_view prefix)
{
    // substr stops at the end of s, so a text shorter than the prefix simply compares unequal.
    return s.substr(0, prefix.size()) == prefix;
}

// The lock object spans reading, changing and writing, so two programs that both take it cannot
// overwrite each other's change. The result tells whether the desk could be reached and, if asked
// for, saved; it does not pass on what the callback returned.
bool withLockedDesk(const std::function<bool(Desk&)>& change, std::string* error)
{
    const auto dir = deskDirectory();
    if (dir.empty()) {
        if (error)
            *error = std::string("no desk folder: set ") + store::deskDirectorySources();
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        if (error)
            *error = "cannot create " + platform::pathText(dir) + ": " + ec.message();
        return false;
    }
    store::DeskLock lock(dir);
    if (!lock.held()) {
        if (error)
            *error = lock.error();
        return false;
    }
    const auto file = dir / "desk.ini";
    std::string text;
    if (!store::readWhole(file, text, error))
        return false;
    // Empty text stands for the default desk. That desk reaches the file only once a callback asks
    // for a save.
    Desk desk = text.empty() ? defaultDesk() : parse(text);
    // False from the callback means nothing to save, not a failure. Whatever it did to the desk is
    // dropped.
    if (!change(desk))
        return true;
    return store::writeAtomically(file, serialize(desk), error);
}

} // namespace

// Indexes 4 and 8 are left without a record on purpose of the map's form: an index is either
// present or has no entry at all.
Desk defaultDesk()
{
    Desk d;
    d.lockRoom = "8208";
    d.records = {
        {1, "0|10000001|2024-05-01 14:02:11"},
        {2, "3|F0300001|2024-05-01 15:10:40"},
        {3, "14|L1400001|2024-05-02 09:30:05"},
        {5, "5|B0500001|2024-05-02 10:12:56"},
        {6, "6|M0600001|2024-05-03 08:00:00"},
        {7, "99|K9900001|2024-05-03 11:45:19"},
        {9, "7|X0700001|2024-05-04 16:20:33"},
        {10, "0|10000002|2024-05-05 12:00:00"},
    };
    return d;
}

std::string serialize(const Desk& d)
{
    std::string s = "# keydesk virtual encoder desk (format: sim/README.md)\n";
    auto put = [&s](std::string_view key, std::string_view value) {
        s += key;
        s += '=';
        s += escape(value);
        s += '\n';
    };
    put("port", d.portOpen ? "open" : "closed");
    put("card", stateName(d.card.state));
    // A field is written only where the card's state gives it meaning; parse applies the same rule
    // when it reads the file back.
    if (d.card.state != CardState::None)
        put("card.number", d.card.number);
    if (d.card.state == CardState::Written) {
        put("card.door", d.card.door);
        put("card.in", d.card.inTime);
        put("card.out", d.card.outTime);
        put("card.flags", std::to_string(d.card.flags));
        put("card.data", d.card.data);
    }
    put("next_card_number", std::to_string(d.nextCardNumber));
    put("lock.room", d.lockRoom);
    for (const auto& [index, record] : d.records)
        put("lock.record." + std::to_string(index), record);
    // A result of -1 for one call becomes "-1 once" and a lasting one "-1"; parse splits the value
    // at the blank.
    for (const auto& [function, script] : d.scripts)
        put("script." + function, std::to_string(script.value) + (script.once ? " once" : ""));
    for (const auto& [function, ms] : d.slow)
        put("slow." + function, std::to_string(ms));
    if (!d.busy.empty())
        put("busy", d.busy);
    if (!d.corruptDoor.empty())
        put("corrupt.door", d.corruptDoor);
    if (!d.corruptOut.empty())
        put("corrupt.out", d.corruptOut);
    return s;
}

Desk parse(std::string_view text)
{
    // Starting from the defaults lets a file leave out keys: without a lock.room line the room
    // stays 8208.
    Desk d = defaultDesk();
    d.records.clear();   // a saved desk lists every record it has
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The trimmed copy serves only to spot blank lines and comments. The value is cut from the
        // untrimmed line, as its outer blanks may belong to it.
        const auto t = trim(line);
        if (t.empty() || t.front() == '#')
            continue;
        // The first '=' ends the key, so a value may hold further ones.
        const auto eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        const auto key = trim(line.substr(0, eq));
        const std::string value = unescape(line.substr(eq + 1));

        if (key == "port") {
            d.portOpen = trim(value) == "open";
        } else if (key == "card") {
            const auto v = trim(value);
            d.card.state = v == "blank" ? CardState::Blank
                         : v == "written" ? CardState::Written
                                          : CardState::None;
        } else if (key == "card.number") {
            d.card.number = value;
        } else if (key == "card.door") {
            d.card.door = value;
        } else if (key == "card.in") {
            d.card.inTime = value;
        } else if (key == "card.out") {
            d.card.outTime = value;
        } else if (key == "card.flags") {
            d.card.flags = number<std::int16_t>(value).value_or(0);
        } else if (key == "card.data") {
            d.card.data = value;
        } else if (key == "next_card_number") {
            if (auto n = number<std::int64_t>(value); n && *n > 0)
                d.nextCardNumber = *n;
        } else if (key == "lock.room") {
            d.lockRoom = value;
        } else if (startsWith(key, "lock.record.")) {
            if (auto i = number<int>(key.substr(12)); i) {
                d.records[*i] = value;
            }
        } else if (startsWith(key, "script.") && key.size() > 7) {
            const auto v = trim(value);
            const auto space = v.find(' ');
            const auto head = v.substr(0, space);
            const auto tail = space == std::string_view::npos ? std::string_view{} : trim(v.substr(space));
            // A script with a bad number or any tail other than "once" is skipped whole, so a
            // misspelt "onec" does not turn into a lasting fault.
            if (auto n = number<std::int64_t>(head); n && (tail.empty() || tail == "once"))
                d.scripts[std::string(key.substr(7))] = Script{*n, tail == "once"};
        } else if (key == "busy") {
            d.busy = value;
        } else if (startsWith(key, "slow.") && key.size() > 5) {
            if (auto ms = number<int>(trim(value)); ms && *ms > 0)
                d.slow[std::string(key.substr(5))] = *ms;
        } else if (key == "corrupt.door") {
            d.corruptDoor = std::string(trimDoorCode(value));
        } else if (key == "corrupt.out") {
            // A hand-edited time that is not a card time arms nothing.
            d.corruptOut = isCardTime(value) ? value : std::string();
        }
    }
    // Keep the fields of a card consistent with its state.
    if (d.card.state == CardState::None)
        d.card = Card{};
    else if (d.card.state == CardState::Blank) {
        Card blank;
        blank.state = CardState::Blank;
        blank.number = d.card.number;
        d.card = blank;
    }
    return d;
}

std::filesystem::path deskDirectory()
{
    return store::deskDirectory();
}

std::filesystem::path deskFile()
{
    const auto dir = deskDirectory();
    // An empty folder gives an empty path, which callers can test; joining it would name a
    // desk.ini in the current directory.
    return dir.empty() ? dir : dir / "desk.ini";
}

bool update(const std::function<bool(Desk&)>& change, std::string* error)
{
    return withLockedDesk(change, error);
}

std::optional<Desk> read(std::string* error)
{
    Desk copy;
    // Returning false leaves the file unwritten, but a read still creates the folder and takes the
    // lock like any change, and fails when either does.
    const bool ok = withLockedDesk(
        [&copy](Desk& d) {
            copy = d;
            return false;
        },
        error);
    if (!ok)
        return std::nullopt;
    return copy;
}

// The key with the library's name is tried first, so "Icdll.ReadData" wins over "ReadData". Just
// the entry that was used is removed if it was for one call; the other stays for a later call.
std::optional<std::int64_t> takeScript(Desk& desk, std::string_view library,
                                       std::string_view function)
{
    for (const std::string& key :
         {std::string(library) + "." + std::string(function), std::string(function)}) {
        const auto it = desk.scripts.find(key);
        if (it == desk.scripts.end())
            continue;
        const std::int64_t value = it->second.value;
        if (it->second.once)
            desk.scripts.erase(it);
        return value;
    }
    return std::nullopt;
}

// Runs body on the locked desk unless a script supplies the result. body must set changed to have
// its work saved. If the desk cannot be locked, read or saved, the caller gets unavailable, even
// when body has already produced a result.
std::int64_t call(std::string_view library, std::string_view function, std::int64_t unavailable,
                  const std::function<std::int64_t(Desk& desk, bool& changed)>& body)
{
    std::int64_t result = unavailable;
    // The wait comes before the call takes the desk, so cardsim and the
    // other libraries go on meanwhile.
    if (const std::optional<Desk> now = read()) {
        for (const std::string& key :
             {std::string(library) + "." + std::string(function), std::string(function)}) {
            if (const auto it = now->slow.find(key); it != now->slow.end()) {
                const std::string name(function);
                // Saves the name before the sleep, so that others who read the desk meanwhile can
                // see which function is being waited for.
                update([&name](Desk& desk) {
                    desk.busy = name;
                    return true;
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(it->second));
                break;
            }
        }
    }
    const bool ok = update([&](Desk& desk) {
        // Noted before busy is cleared: the cleared name has to be saved even when body changes
        // nothing, or the desk would go on looking busy.
        const bool wasBusy = !desk.busy.empty();
        desk.busy.clear();
        // A smaller count afterwards shows that a one-time script was used up and must be saved as
        // gone. A lasting script leaves the count alone and needs no write.
        const auto scriptsBefore = desk.scripts.size();
        if (const auto scripted = takeScript(desk, library, function)) {
            result = *scripted;
            return wasBusy || desk.scripts.size() != scriptsBefore;
        }
        bool changed = false;
        result = body(desk, changed);
        return wasBusy || changed;
    });
    return ok ? result : unavailable;
}

std::string nextCardNumber(Desk& desk)
{
    char text[24];
    std::snprintf(text, sizeof text, "%08lld", static_cast<long long>(desk.nextCardNumber));
    // Returns the present number and moves the counter on. After 99999999 it goes back to
    // 10000001, which keeps the text at eight digits.
    desk.nextCardNumber = desk.nextCardNumber >= 99999999 ? 10000001 : desk.nextCardNumber + 1;
    return text;
}

void layBlankCard(Desk& desk)
{
    desk.card = Card{};
    desk.card.state = CardState::Blank;
    desk.card.number = nextCardNumber(desk);
}

// Turns a written card back into a blank one with the same number. No card gives nothing; a card
// already blank gives its number with changed left as the caller set it, so the caller must start
// it at false.
std::optional<std::string> cancelCard(Desk& desk, bool& changed)
{
    if (desk.card.state == CardState::None)
        return std::nullopt;
    if (desk.card.state == CardState::Written) {
        Card blank;
        blank.state = CardState::Blank;
        blank.number = desk.card.number;
        desk.card = blank;
        changed = true;
    }
    return desk.card.number;
}

std::string_view trimDoorCode(std::string_view doorCode)
{
    while (!doorCode.empty() && doorCode.front() == ' ')
        doorCode.remove_prefix(1);
    while (!doorCode.empty() && doorCode.back() == ' ')
        doorCode.remove_suffix(1);
    return doorCode;
}

// Makes all its checks before touching the desk, so a refusal leaves the card and the number
// counter as they were. Success replaces the card under a new number, even if the old one was
// already written.
WriteProblem writeGuestCard(Desk& desk, std::string_view doorCode, std::string_view inTime,
                            std::string_view outTime, std::int16_t flags)
{
    doorCode = trimDoorCode(doorCode);
    if (desk.card.state == CardState::None)
        return WriteProblem::NoCard;
    if (doorCode.empty())
        return WriteProblem::NoDoorCode;
    if (!isCardTime(inTime))
        return WriteProblem::BadInTime;
    if (!isCardTime(outTime))
        return WriteProblem::BadOutTime;
    if (outTime <= inTime)   // the fixed format orders like the times it holds
        return WriteProblem::OutNotAfterIn;
    Card card;
    card.state = CardState::Written;
    card.number = nextCardNumber(desk);
    card.door = std::string(doorCode);
    card.inTime = std::string(inTime);
    card.outTime = std::string(outTime);
    card.flags = flags;
    card.data = guestCardData(card.door, inTime, outTime);
    desk.card = card;
    return WriteProblem::None;
}

// Writes the card, then swaps in the armed door or check-out time while still returning None. A
// refused write returns early and leaves the corruption armed for the next attempt.
WriteProblem makeGuestCard(Desk& desk, std::string_view doorCode, std::string_view inTime,
                           std::string_view outTime, std::int16_t flags)
{
    const auto problem = writeGuestCard(desk, doorCode, inTime, outTime, flags);
    if (problem != WriteProblem::None || (desk.corruptDoor.empty() && desk.corruptOut.empty()))
        return problem;
    Card& card = desk.card;
    if (!desk.corruptDoor.empty())
        card.door = desk.corruptDoor;
    if (!desk.corruptOut.empty())
        card.outTime = desk.corruptOut;
    // The data text must be built again from the swapped fields, or it would still carry the
    // values as given.
    card.data = guestCardData(card.door, card.inTime, card.outTime);
    desk.corruptDoor.clear();
    desk.corruptOut.clear();
    return problem;
}

bool isCardTime(std::string_view s)
{
    if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':')
        return false;
    // The digits are checked before two does arithmetic on them, and the month is checked before
    // it indexes days.
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u, 12u, 14u, 15u, 17u, 18u})
        if (s[i] < '0' || s[i] > '9')
            return false;
    auto two = [&s](std::size_t i) { return (s[i] - '0') * 10 + (s[i + 1] - '0'); };
    const int year = two(0) * 100 + two(2);
    const int month = two(5), day = two(8), hour = two(11), minute = two(14), second = two(17);
    if (year < 1 || month < 1 || month > 12 || day < 1)
        return false;
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2024 and 2000 are leap years, 1900 is not, so "1900-02-29 10:00:00" is refused.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int monthDays = month == 2 && leap ? 29 : days[month - 1];
    return day <= monthDays && hour < 24 && minute < 60 && second < 60;
}

// Takes the first six digits, skips everything else and fills up with zeros on the left: "8208"
// gives "008208", "A-12" gives "000012" and a code without digits "000000".
std::string doorNumber(std::string_view doorCode)
{
    std::string digits;
    for (char c : doorCode) {
        if (c >= '0' && c <= '9' && digits.size() < 6)
            digits += c;
    }
    return std::string(6 - digits.size(), '0') + digits;
}

std::string guestCardData(std::string_view doorCode, std::string_view inTime,
                          std::string_view outTime)
{
    // yymmddhhmm out of "yyyy-mm-dd hh:mm:ss"
    auto compact = [](std::string_view t) {
        // substr throws when it starts past the end, so a text too short to hold the minutes is
        // passed on whole.
        if (t.size() < 16)
            return std::string(t);
        std::string out;
        out += t.substr(2, 2);
        out += t.substr(5, 2);
        out += t.substr(8, 2);
        out += t.substr(11, 2);
        out += t.substr(14, 2);
        return out;
    };
    // Door 8208 from 2024-05-01 14:00:00 to 2024-05-02 12:00:00 gives
    // "KD01008208|R8208|D2405011400|O2405021200|L0". The four characters in front put the door
    // number at byte 5, where the read module cuts it out, so their length must not change.
    return "KD01" + doorNumber(doorCode) + "|R" + std::string(doorCode) + "|D" + compact(inTime)
         + "|O" + compact(outTime) + "|L0";
}

void putText(char* buffer, std::size_t capacity, std::string_view text)
{
    if (!buffer || capacity == 0)
        return;
    // One byte is kept for the terminator, so longer text is cut: "abcdef" into a capacity of 4
    // leaves "abc".
    const std::size_t n = std::min(text.size(), capacity - 1);
    if (n > 0)
        std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// Takes the text a caller has already put in the buffer as the measure of its room: eight blanks
// give 9, an empty string 1, null 0. The buffer must end in a zero byte, or strlen runs past it.
std::size_t filledCapacity(const char* buffer)
{
    return buffer ? std::strlen(buffer) + 1 : 0;
}

} // namespace kd::sim
