#pragma once
// The names the journal goes by on disk: its files in the state folder and
// the keys of a line. The journal writes them and keydesk-journal reads them;
// both take them from here so neither can drift from the other.

#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace kd::journal {

// The file lines are appended to, and the lock rotation is done under.
inline constexpr std::string_view kFileName = "journal.jsonl";
inline constexpr std::string_view kLockFileName = "journal.lock";

// A rotated file: journal.1.jsonl (the newest) ... journal.<keep>.jsonl.
inline constexpr std::string_view kRotatedPrefix = "journal.";
inline constexpr std::string_view kRotatedSuffix = ".jsonl";

inline std::string rotatedFileName(int n)
{
    return std::string(kRotatedPrefix) + std::to_string(n) + std::string(kRotatedSuffix);
}

// n when `name` is exactly rotatedFileName(n) for some n > 0 (no sign, no
// leading zero), else nothing: a look-alike is not a journal file.
inline std::optional<int> rotatedNumber(std::string_view name)
{
    if (name.size() <= kRotatedPrefix.size() + kRotatedSuffix.size() || !name.starts_with(kRotatedPrefix) ||
        !name.ends_with(kRotatedSuffix))
        return std::nullopt;
    const std::string_view digits =
        name.substr(kRotatedPrefix.size(), name.size() - kRotatedPrefix.size() - kRotatedSuffix.size());
    if (digits.front() < '1' || digits.front() > '9')
        return std::nullopt;
    int n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return n;
}

// The keys of a line, in the order formatLine() writes them.
inline constexpr const char* kTimeKey = "time";
inline constexpr const char* kProgramKey = "program";
inline constexpr const char* kOperationKey = "operation";
inline constexpr const char* kOutcomeKey = "outcome";
inline constexpr const char* kRoomKey = "room";
inline constexpr const char* kDoorKey = "door";
inline constexpr const char* kCheckInKey = "check_in";
inline constexpr const char* kCheckOutKey = "check_out";
inline constexpr const char* kCardNoKey = "card_no";
inline constexpr const char* kCodeKey = "code";
inline constexpr const char* kPmsStatusKey = "pms_status";
inline constexpr const char* kReportKey = "report";
inline constexpr const char* kDetailKey = "detail";

inline constexpr std::array<const char*, 13> kKeys = {
    kTimeKey, kProgramKey, kOperationKey, kOutcomeKey,  kRoomKey,   kDoorKey,  kCheckInKey,
    kCheckOutKey, kCardNoKey, kCodeKey, kPmsStatusKey, kReportKey, kDetailKey};

} // namespace kd::journal
