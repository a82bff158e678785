#pragma once
// The virtual desk shared by the simulated encoder libraries and cardsim:
// the card lying on the encoder, the encoder port, a door lock with its
// opening records, and scripted results. It lives in a small key=value text
// file (desk.ini, format in sim/README.md) so every program on the machine
// sees the same desk and a person can read and edit it.
//
// Every change happens under an exclusive lock on desk.lock (flock; on
// Windows LockFileEx) and is written to a temporary file that is then renamed
// over desk.ini, so two programs working at once never lose an update or
// leave a half-written file.
//
// Plain C++ without Qt: the libraries must stay light.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kd::sim {

enum class CardState { None, Blank, Written };

struct Card {
    CardState state = CardState::None;
    std::string number;   // every laid card has one; a write gives a new one
    std::string door;     // door code written by the lock encoder; empty otherwise
    std::string inTime;   // "yyyy-mm-dd hh:mm:ss"
    std::string outTime;
    std::int16_t flags = 0;
    std::string data;     // the IC card data text

    bool operator==(const Card&) const = default;
};

struct Script {
    std::int64_t value = 0;
    bool once = false;
    bool operator==(const Script&) const = default;
};

struct Desk {
    bool portOpen = false;
    Card card;
    std::int64_t nextCardNumber = 10000001;
    std::string lockRoom;
    std::map<int, std::string> records;        // index -> record; a missing index fails
    std::map<std::string, Script> scripts;     // "Function" or "Library.Function"
    // A slow encoder: the function takes this many milliseconds before it
    // does its work (a card written at the end of a slow write).
    std::map<std::string, int> slow;           // "Function" or "Library.Function"
    std::string busy;                          // the slow function under way, for whoever watches
    // A scripted corrupt write: the next guest card the lock encoder writes
    // gets these instead of the door code / check-out it was given, and the
    // write still reports success. Empty when not armed.
    std::string corruptDoor;   // without the blanks around it, as a door code
    std::string corruptOut;    // "yyyy-mm-dd hh:mm:ss"

    bool operator==(const Desk&) const = default;
};

// The lock's records use every card-type code the test tool names, plus one
// it does not know (7); indexes 4 and 8 have no record.
Desk defaultDesk();

std::string serialize(const Desk& desk);
// Lenient: unknown keys and lines without "=" are ignored, missing keys keep
// their default, so a hand-edited file never makes the desk unusable.
Desk parse(std::string_view text);

// CARD_SIM_DIR, else $XDG_STATE_HOME/keydesk-sim, else
// $HOME/.local/state/keydesk-sim (on Windows: CARD_SIM_DIR, else
// %LOCALAPPDATA%\keydesk-sim). Empty when none of them is set.
std::filesystem::path deskDirectory();
std::filesystem::path deskFile();

// Loads the desk (the default desk when there is no file yet) under the
// lock and hands it to `change`; when that returns true the desk is saved.
// False with `error` set when the desk cannot be locked, read or saved.
bool update(const std::function<bool(Desk&)>& change, std::string* error = nullptr);
// The current desk, read under the lock.
std::optional<Desk> read(std::string* error = nullptr);

// Removes and returns the scripted result for `function` of `library`; the
// library-qualified script wins over the plain one. A script marked once is
// dropped when it is taken.
std::optional<std::int64_t> takeScript(Desk& desk, std::string_view library,
                                       std::string_view function);

// One simulated library call. A scripted result for the function wins and
// nothing else happens; otherwise `body` works on the desk, sets
// `changed` when it altered it, and gives the result. When the desk cannot
// be used the call gives `unavailable`.
std::int64_t call(std::string_view library, std::string_view function, std::int64_t unavailable,
                  const std::function<std::int64_t(Desk& desk, bool& changed)>& body);

// A fresh card number for the next laid or written card.
std::string nextCardNumber(Desk& desk);
// Lays a new blank card, replacing whatever lay there.
void layBlankCard(Desk& desk);
// Cancels the card lying on the encoder: a written card becomes blank and
// keeps its number. Returns the card's number, or nothing when no card lies
// there; `changed` tells whether the desk changed.
std::optional<std::string> cancelCard(Desk& desk, bool& changed);

// Writes a guest card onto the card lying on the encoder, as the lock
// encoder does: a new card number, the door code without the blanks around
// it (blanks inside stay), the two times, the flags and the IC data text.
enum class WriteProblem { None, NoCard, NoDoorCode, BadInTime, BadOutTime, OutNotAfterIn };
WriteProblem writeGuestCard(Desk& desk, std::string_view doorCode, std::string_view inTime,
                            std::string_view outTime, std::int16_t flags);
// The lock encoder library's write: writeGuestCard, then a successful write
// puts any armed corrupt door code / check-out on the card (its IC data text
// made from what went on it) and disarms both. A failed write leaves them armed.
WriteProblem makeGuestCard(Desk& desk, std::string_view doorCode, std::string_view inTime,
                           std::string_view outTime, std::int16_t flags);
// A door code as it goes on a card: without the blanks around it.
std::string_view trimDoorCode(std::string_view doorCode);

// "yyyy-mm-dd hh:mm:ss" with a real date and a time of day.
bool isCardTime(std::string_view s);
// Six digits for the door: the door code's digits in order, the first six of
// them, with zeros in front when there are fewer.
std::string doorNumber(std::string_view doorCode);
// The IC data text of a guest card: "KD01", the six-digit door number (bytes
// 5-10), then "|R<door code>|D<yymmddhhmm>|O<yymmddhhmm>|L0".
std::string guestCardData(std::string_view doorCode, std::string_view inTime,
                          std::string_view outTime);

// Writes `text` into a caller's buffer of `capacity` bytes: as much as fits
// before a terminating NUL, which is always written inside the buffer.
void putText(char* buffer, std::size_t capacity, std::string_view text);
// The capacity of a buffer the caller filled with text: its length plus NUL.
std::size_t filledCapacity(const char* buffer);

} // namespace kd::sim
