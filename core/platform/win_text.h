#pragma once
// Windows only: moving text between the suite's UTF-8 and the system's UTF-16,
// and the system's own words for an error code. Messages stay UTF-8 like
// every other message; paths and environment values stay wide until they
// reach text, so a hotel folder such as C:\酒店\keydesk\ survives whatever
// the machine's ANSI code page is.

#ifndef _WIN32
#error "win_text.h is for Windows builds"
#endif

#include <filesystem>
#include <string>
#include <string_view>

#include <windows.h>

namespace kd::win {

inline std::string toUtf8(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr,
                              nullptr);
    return out;
}

inline std::wstring toWide(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

inline std::string pathText(const std::filesystem::path& p) { return toUtf8(p.native()); }
inline std::filesystem::path pathFromUtf8(std::string_view utf8) { return std::filesystem::path(toWide(utf8)); }

// The value of an environment variable, wide; empty when unset or empty.
inline std::wstring environment(const wchar_t* name)
{
    const wchar_t* value = ::_wgetenv(name);
    return value ? std::wstring(value) : std::wstring();
}

// "error 126: <the system's text>", in the language the system speaks.
inline std::string errorText(DWORD code)
{
    wchar_t* text = nullptr;
    // The buffer argument receives a pointer the system allocated.
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                         | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring said = n && text ? std::wstring(text, n) : std::wstring();
    if (text)
        ::LocalFree(text);
    while (!said.empty() && (said.back() == L'\r' || said.back() == L'\n' || said.back() == L' ' || said.back() == L'.'))
        said.pop_back();
    const std::string number = "error " + std::to_string(code);
    return said.empty() ? number : number + ": " + toUtf8(said);
}

// How a process that ended with exit code `code` ended, for a message:
// "异常 0xC0000005 EXCEPTION_ACCESS_VIOLATION" for the exceptions a faulty
// library is likely to cause, else "退出码 N" (in process_win.cpp).
std::string exitText(DWORD code);

} // namespace kd::win
