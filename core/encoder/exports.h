#pragma once
// The functions the programs call in each maker's library, by library: what
// its binding (lock_sdk.cpp, icdll.cpp, newicdll.cpp) asks for. The desk
// check looks each of them up in the encoder host before a card needs it.
// Plain C++ (no Qt).

#include <array>
#include <span>
#include <string_view>

namespace kd::enc {

struct LibraryExports {
    std::string_view baseName;  // "LockSDK" -> libLockSDK.so / LockSDK.dll
    std::string_view user;      // the programs that call it, for messages
    std::span<const std::string_view> functions;
};

inline constexpr std::string_view kLockSdkExports[] = {"TP_Configuration", "TP_MakeGuestCardEx", "TP_ReadGuestCard",
                                                       "TP_CancelCard"};
inline constexpr std::string_view kIcdllExports[] = {"OpenPort", "ReadData", "ClosePort"};
inline constexpr std::string_view kNewIcDllExports[] = {
    "OpenPort",     "ClosePort", "BeepNow",    "GetCardNo",    "GetCardNoForMHD",  "CancelCard",
    "ReadData",     "IssueData", "ReadRecord", "GetRoomFor70", "GetOneRecordFor70"};

// In the order a card flow needs them: issuing and checking guest cards,
// reading IC cards, the test tool.
inline constexpr std::array<LibraryExports, 3> kLibraries{{
    {"LockSDK", "lock, quorel", kLockSdkExports},
    {"Icdll", "read", kIcdllExports},
    {"NewICDll", "Torvane", kNewIcDllExports},
}};

} // namespace kd::enc
