#pragma once
// What the two IC-card encoder libraries (Icdll and NewICDll) do on the
// virtual desk. They differ only in their result width and in how big the
// caller's buffers are, so both call these with the capacities they know.
// Results: 0 done; see kd::sim::ic codes below for the rest.

#include <cstddef>
#include <cstdint>

namespace kd::sim::ic {

inline constexpr int kOk = 0;
inline constexpr int kPortClosed = 1;
inline constexpr int kNoCard = 2;
inline constexpr int kNoRecord = 3;     // no lock record at that index, or no lock room
inline constexpr int kNothingToWrite = 4;
inline constexpr int kBlankCard = 7;
inline constexpr int kDeskUnavailable = 9;

std::int64_t openPort(const char* library);
std::int64_t closePort(const char* library);
std::int64_t beep(const char* library, const char* function);
std::int64_t getCardNo(const char* library, const char* function, char* card, std::size_t cardCap);
// The card data goes to `data`, the card number to `card`.
std::int64_t readData(const char* library, char* data, std::size_t dataCap, char* card,
                      std::size_t cardCap);
// Writes `text` as the card's data; the card gets a new number, which goes
// to `card`. A card that held a guest card loses it.
std::int64_t issueData(const char* library, const char* text, std::size_t textCap, char* card,
                       std::size_t cardCap);
std::int64_t cancelCard(const char* library, const char* function, char* card, std::size_t cardCap);
// Three record texts of the card (door code, check-in, check-out), then its number.
std::int64_t readRecord(const char* library, char* first, char* second, char* third, char* card,
                        std::size_t cap);
std::int64_t getRoom(const char* library, const char* function, char* room, std::size_t cap);
std::int64_t getRecord(const char* library, const char* function, std::int64_t index, char* record,
                       std::size_t cap);

} // namespace kd::sim::ic
