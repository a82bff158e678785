// A library that misbehaves the way closed vendor code does, on demand: the
// file named by MISBEHAVE_FILE holds what the next calls do - "normal",
// "crash", "abort", "exit", "overrun" (300 bytes into the first buffer) or
// "sleep" (5 s). Some write where a library's log line might go: "log-fd3"
// to descriptor 3 and "log-every-fd" to every descriptor from 3 to 200, then
// work as normal. "fork-crash" leaves a child holding every descriptor the
// host has for 20 s (its pid in MISBEHAVE_FILE.child) and then crashes.
// Built three times, with each maker's names and signatures.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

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

void logLine(int fd)
{
    static const char kLine[] = "misbehaving library: a log line\n";
    // A line the host may have stopped reading: a failed or short write is
    // part of misbehaving, nothing to report.
    if (::write(fd, kLine, sizeof kLine - 1) < 0)
        return;
}

[[noreturn]] void crash()
{
    // Dies by the signal whatever handler the host has (a sanitizer's
    // would turn the crash into a report and an exit).
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
    std::abort();
}

// A child that outlives the host, holding its descriptors (the channel's
// too), but not the test's output: the test ends it.
void leaveChild()
{
    const pid_t child = ::fork();
    if (child == 0) {
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
        ::sleep(20);
        ::_exit(0);
    }
    if (const char* file = std::getenv("MISBEHAVE_FILE"); file && child > 0) {
        std::FILE* f = std::fopen((std::string(file) + ".child").c_str(), "w");
        if (f) {
            std::fprintf(f, "%d\n", static_cast<int>(child));
            std::fclose(f);
        }
    }
}

// Does what the mode says; returns normally only for "normal", "overrun"
// and the log modes.
void misbehave(char* buffer)
{
    const std::string m = mode();
    if (m == "log-fd3")
        logLine(3);
    if (m == "log-every-fd")
        for (int fd = 3; fd <= 200; ++fd)
            logLine(fd);
    if (m == "fork-crash") {
        leaveChild();
        crash();
    }
    if (m == "crash")
        crash();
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
