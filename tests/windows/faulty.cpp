// A LockSDK.dll that misbehaves the way closed vendor code does, on demand:
// the file named by MISBEHAVE_FILE holds what the next calls do - "normal",
// "crash" (an access violation), "abort", "exit" (exit code 7), "overrun"
// (300 bytes into the first buffer), "sleep" (5 s) or "hang" (for ever,
// after setting the event named by MISBEHAVE_EVENT). With "load-helper",
// TP_Configuration loads Helper.dll by name, as a vendor DLL may while it
// runs, and answers 1 when that worked, else 0.

#include "core/encoder/library.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <windows.h>

namespace {

std::string mode()
{
    const wchar_t* file = ::_wgetenv(L"MISBEHAVE_FILE");
    std::FILE* f = file ? ::_wfopen(file, L"rb") : nullptr;
    if (!f)
        return "normal";
    char buffer[32] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    std::string m(buffer, n);
    while (!m.empty() && (m.back() == '\n' || m.back() == '\r' || m.back() == ' '))
        m.pop_back();
    return m;
}

// Does what the mode says; returns normally only for "normal" and "overrun".
void misbehave(char* buffer)
{
    const std::string m = mode();
    if (m == "crash") {
        int* volatile nowhere = nullptr;  // volatile: the write really happens
        *nowhere = 1;
    }
    if (m == "abort")
        std::abort();
    if (m == "exit")
        std::exit(7);
    if (m == "sleep")
        ::Sleep(5000);
    if (m == "hang") {
        if (const wchar_t* name = ::_wgetenv(L"MISBEHAVE_EVENT")) {
            if (const HANDLE hanging = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, name)) {
                ::SetEvent(hanging);
                ::CloseHandle(hanging);
            }
        }
        ::Sleep(INFINITE);
    }
    if (m == "overrun" && buffer)
        std::memset(buffer, 'O', 300);
}

void put(char* buffer, const char* text)
{
    if (buffer)
        std::memcpy(buffer, text, std::strlen(text) + 1);
}

} // namespace

extern "C" short KD_ENCODER_CALL TP_Configuration(short)
{
    if (mode() == "load-helper")
        return ::LoadLibraryW(L"Helper.dll") ? 1 : 0;
    misbehave(nullptr);
    return 1;
}

extern "C" short KD_ENCODER_CALL TP_MakeGuestCardEx(char* card, char*, char*, char*, short)
{
    misbehave(card);
    return 1;
}

extern "C" short KD_ENCODER_CALL TP_ReadGuestCard(char* card, char* room, char* in, char* out)
{
    misbehave(card);
    if (mode() == "overrun")
        return 1;
    put(card, "C1");
    put(room, "0012030001");
    put(in, "2026-12-15 00:00:00");
    put(out, "2026-12-17 12:00:00");
    return 1;
}

extern "C" short KD_ENCODER_CALL TP_CancelCard(char* card)
{
    misbehave(card);
    return 1;
}
