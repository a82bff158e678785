// A library that misbehaves the way closed vendor code does, on demand: the
// file named by MISBEHAVE_FILE holds what the next calls do - "normal",
// "crash", "abort", "exit", "overrun" (300 bytes into the first buffer) or
// "sleep" (5 s). Built three times, with each maker's names and signatures.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string mode()
{
    const char* file = std::getenv("MISBEHAVE_FILE");
    if (!file)
        return "normal";
    std::FILE* f = std::fopen(file, "r");
    if (!f)
        return "normal";
    char buffer[32] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    std::string m(buffer, n);
    while (!m.empty() && (m.back() == '\n' || m.back() == ' '))
        m.pop_back();
    return m;
}

// Does what the mode says; returns normally only for "normal" and "overrun".
void misbehave(char* buffer)
{
    const std::string m = mode();
    if (m == "crash") {
        // Dies by the signal whatever handler the host has (a sanitizer's
        // would turn the crash into a report and an exit).
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
    }
    if (m == "abort")
        std::abort();
    if (m == "exit")
        std::exit(0);
    if (m == "sleep")
        std::this_thread::sleep_for(std::chrono::seconds(5));
    if (m == "overrun" && buffer)
        std::memset(buffer, 'O', 300);
}

void put(char* buffer, const char* text)
{
    if (buffer)
        std::memcpy(buffer, text, std::strlen(text) + 1);
}

} // namespace

#if defined(MAKER_LOCKSDK)
EXPORT short TP_Configuration(short) { misbehave(nullptr); return 1; }
EXPORT short TP_MakeGuestCardEx(char* card, char*, char*, char*, short) { misbehave(card); return 1; }
EXPORT short TP_ReadGuestCard(char* card, char* room, char* in, char* out)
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
EXPORT short TP_CancelCard(char* card) { misbehave(card); return 1; }
#elif defined(MAKER_ICDLL)
EXPORT short OpenPort() { misbehave(nullptr); return 0; }
EXPORT short ClosePort() { return 0; }
EXPORT short ReadData(char* data, char* card, short)
{
    misbehave(data);
    if (mode() != "overrun") {
        put(data, "KD01123456|R1203");
        put(card, "C1");
    }
    return 0;
}
#elif defined(MAKER_NEWICDLL)
EXPORT int OpenPort() { misbehave(nullptr); return 0; }
EXPORT int ClosePort() { return 0; }
EXPORT int BeepNow() { misbehave(nullptr); return 0; }
EXPORT int GetCardNo(char* card, int) { misbehave(card); if (mode() != "overrun") put(card, "C1"); return 0; }
#endif
