// What the encoder host costs a call: the same LockSDK jobs run through a
// DirectCaller (the library in this process) and through a HostCaller (the
// library in keydesk-encoder-host), call for call in turn, then per-call
// mean and median of each and the difference; and the host's start-up, from
// spawning it to the first answered call. bench/host_calls.sh sets up the
// desk and runs it; see bench/README.md.
//
// Usage: host_calls [CALLS [STARTS]]   (default 2000 calls, 50 starts)
// Needs: ENCODER_LIB_DIR (the simulated libraries), CARD_SIM_DIR with a
// guest card on the desk (cardsim write ...); the host is found as the
// modules find it (KEYDESK_ENCODER_HOST, else beside this program).

#include "core/encoder/direct_caller.h"
#include "core/encoder/host_caller.h"
#include "core/encoder/jobs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

struct Stats {
    double mean = 0;
    double median = 0;
    double p90 = 0;
    double min = 0;
};

Stats statsOf(std::vector<double> v)
{
    Stats s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    const std::size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.p90 = v[std::min(n - 1, n * 9 / 10)];
    s.min = v.front();
    return s;
}

void printRow(const char* name, const Stats& s)
{
    std::printf("  %-22s mean %9.1f  median %9.1f  p90 %9.1f  min %9.1f us\n", name, s.mean, s.median, s.p90,
                s.min);
}

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "host_calls: %s\n", what.c_str());
    std::exit(1);
}

// One job through one caller; stops the benchmark when it does not succeed.
using Job = std::function<void(kd::enc::GuestCardEncoder&)>;

void configureJob(kd::enc::GuestCardEncoder& e)
{
    const auto r = e.configure(0);
    if (!r)
        fail("TP_Configuration: " + r.error().message);
    if (!r->succeeded)
        fail("TP_Configuration returned " + std::to_string(r->code));
}

void readJob(kd::enc::GuestCardEncoder& e)
{
    const auto r = e.read();
    if (!r)
        fail("TP_ReadGuestCard: " + r.error().message);
    if (!r->succeeded)
        fail("TP_ReadGuestCard returned " + std::to_string(r->code) + " (lay a guest card: cardsim write ...)");
    if (r->cardNo.isEmpty() || r->card.room.isEmpty())
        fail("TP_ReadGuestCard gave no card number or door");
}

// Times `calls` runs of `job` on each encoder, one direct and one through the
// host in turn, so both see the same moments of a shared machine.
void compare(const char* title, const Job& job, kd::enc::GuestCardEncoder& direct, kd::enc::GuestCardEncoder& host,
             int calls)
{
    for (int i = 0; i < 50; ++i) {  // warm both up
        job(direct);
        job(host);
    }
    std::vector<double> d, h, diff;
    d.reserve(static_cast<std::size_t>(calls));
    h.reserve(static_cast<std::size_t>(calls));
    diff.reserve(static_cast<std::size_t>(calls));
    for (int i = 0; i < calls; ++i) {
        const auto t0 = Clock::now();
        job(direct);
        const auto t1 = Clock::now();
        job(host);
        const auto t2 = Clock::now();
        d.push_back(microseconds(t1 - t0));
        h.push_back(microseconds(t2 - t1));
        diff.push_back(h.back() - d.back());
    }
    const Stats sd = statsOf(d), sh = statsOf(h), sdiff = statsOf(diff);
    std::printf("%s, %d calls each:\n", title, calls);
    printRow("direct", sd);
    printRow("through the host", sh);
    std::printf("  %-22s mean %9.1f  median %9.1f us  (median of per-pair differences %.1f us)  %s\n",
                "host - direct", sh.mean - sd.mean, sh.median - sd.median, sdiff.median,
                sh.mean - sd.mean <= 1000.0 ? "ok (target <= 1000 us)" : "OVER (target <= 1000 us)");
}

double microseconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
}

// The CPU time (user, system) of the ended hosts so far.
std::pair<double, double> childCpu()
{
    rusage u{};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return {microseconds(u.ru_utime), microseconds(u.ru_stime)};
}

// From spawning a fresh host to its first answered call, `starts` times;
// split into posix_spawn, the library's load and the first call, then the
// host's end (what a module pays when it closes: channel closed, SIGKILL,
// wait) and the CPU time the host itself used.
void startUp(int starts)
{
    std::vector<double> spawn, load, first, whole, end;
    const auto cpu0 = childCpu();
    for (int i = 0; i < starts; ++i) {
        std::optional<kd::enc::HostCaller> caller(std::in_place, "LockSDK");
        const auto encoder = kd::enc::makeLockSdk(*caller);
        const auto t0 = Clock::now();
        if (const auto s = caller->start(); !s)
            fail("host start: " + s.error().message);
        const auto t1 = Clock::now();
        if (const auto s = caller->load(); !s)
            fail("host load: " + s.error().message);
        const auto t2 = Clock::now();
        configureJob(*encoder);
        const auto t3 = Clock::now();
        caller.reset();
        const auto t4 = Clock::now();
        spawn.push_back(microseconds(t1 - t0));
        load.push_back(microseconds(t2 - t1));
        first.push_back(microseconds(t3 - t2));
        whole.push_back(microseconds(t3 - t0));
        end.push_back(microseconds(t4 - t3));
    }
    const auto cpu1 = childCpu();
    const double user = (cpu1.first - cpu0.first) / starts, system = (cpu1.second - cpu0.second) / starts;
    std::printf("host start-up, %d fresh hosts (spawn to first answered TP_Configuration):\n", starts);
    printRow("posix_spawn returns", statsOf(spawn));
    printRow("then library loaded", statsOf(load));
    printRow("then first call", statsOf(first));
    printRow("spawn to first answer", statsOf(whole));
    printRow("host's end", statsOf(end));
    std::printf("  %-22s %.0f us a host (user %.0f, system %.0f)\n", "host's own CPU time", user + system, user,
                system);
    rusage u{};
    ::getrusage(RUSAGE_CHILDREN, &u);
    std::printf("  %-22s %ld KiB (largest host)\n", "host's peak memory", u.ru_maxrss);
}

int parseCount(const char* arg, const char* what)
{
    char* end = nullptr;
    const long v = std::strtol(arg, &end, 10);
    if (!end || *end != '\0' || v < 1 || v > 10'000'000)
        fail(std::string("bad ") + what + ": " + arg);
    return static_cast<int>(v);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 3) {
        std::fprintf(stderr, "usage: host_calls [CALLS [STARTS]]\n");
        return 2;
    }
    const int calls = argc > 1 ? parseCount(argv[1], "CALLS") : 2000;
    const int starts = argc > 2 ? parseCount(argv[2], "STARTS") : 50;
    if (!std::getenv("ENCODER_LIB_DIR") || !std::getenv("CARD_SIM_DIR"))
        fail("set ENCODER_LIB_DIR (the simulated libraries) and CARD_SIM_DIR (a desk with a guest card)");

    // A direct first call pays the library's load once; it is not counted.
    kd::enc::DirectCaller directCaller("LockSDK");
    kd::enc::HostCaller hostCaller("LockSDK");
    const auto direct = kd::enc::makeLockSdk(directCaller);
    const auto host = kd::enc::makeLockSdk(hostCaller);

    startUp(starts);
    std::printf("\n");
    compare("TP_Configuration(0) (no buffers)", configureJob, *direct, *host, calls);
    std::printf("\n");
    compare("TP_ReadGuestCard (4 buffers of 101 bytes)", readJob, *direct, *host, calls);
    return 0;
}
