// hotel.ini under load (bench/ini.sh, figures in bench/README.md):
//
//   ini_bench big FOLDER [MB]
//       a file of MB megabytes (default 50) mixing lines without "=",
//       comments, sections, short keys and long values, [MAIN] at its end:
//       read a key of MAIN and write DATEMAN, five times each.
//   ini_bench writers FOLDER [PROCESSES] [WRITES]
//       PROCESSES (default 8) processes each writing DATEMAN WRITES (default
//       1000) times, and one more editing another key as many times and
//       reading each value back, all at once on one file: failed writes,
//       the worst and typical time per write, and the file checked after.
//   ini_bench stale FOLDER
//       a writer killed while it holds the lock, and lock files of the old
//       kind left behind (a folder, one naming another host): how long the
//       next write takes.

#include "core/settings/locked_file.h"
#include "core/settings/profile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <signal.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of this process (user and system), in ms: on a machine shared
// with other work, wall time also counts the waits for a core.
double cpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "ini_bench: %s\n", what);
    std::exit(1);
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail("cannot read the file back");
    return f.readAll();
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        fail("cannot write the test file");
}

// A DATEMAN value the size of a door-card answer.
QByteArray answer(qint64 n)
{
    return "    2ABCDEFGHIJKL2024031512000012030001    A1234  #" + QByteArray::number(n);
}

struct Figures {
    double min = 0;
    double median = 0;
    double max = 0;
};

Figures figuresOf(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2], ms.back()};
}

// --- big --------------------------------------------------------------------

QByteArray bigFile(qsizetype bytes)
{
    std::mt19937 random(16);
    QByteArray data;
    data.reserve(bytes + 4096);
    data += "; hotel settings, grown over years\r\n[Database]\r\nDatabase=hoteldb\r\n";
    const QByteArray longValue(2000, 'v');
    for (int i = 0; data.size() < bytes; ++i) {
        switch (random() % 8) {
        case 0: case 1: case 2:  // the lines that once made reading quadratic
            data += "a line without an equals sign, as tools and people leave them " + QByteArray::number(i) + "\r\n";
            break;
        case 3: data += "; comment " + QByteArray::number(i) + "\r\n"; break;
        case 4: data += "[Section" + QByteArray::number(i) + "]\r\n"; break;
        case 5: data += "long" + QByteArray::number(i) + "=" + longValue + "\r\n"; break;
        default: data += "key" + QByteArray::number(i) + " = value " + QByteArray::number(i) + "\r\n"; break;
        }
    }
    // MAIN last: finding it means reading everything before it.
    data += "[MAIN]\r\nhotel=H001\r\ndoortype=3\r\nDATEMAN=old answer\r\n";
    return data;
}

int big(const QString& folder, int megabytes)
{
    const QString path = folder + QStringLiteral("/hotel.ini");
    put(path, bigFile(qsizetype{megabytes} << 20));
    std::printf("file: %lld bytes\n", static_cast<long long>(QFileInfo(path).size()));

    std::vector<double> reads;
    std::vector<double> writes;
    std::vector<double> readsCpu;
    std::vector<double> writesCpu;
    for (int i = 0; i < 5; ++i) {
        auto start = Clock::now();
        double cpu = cpuMs();
        if (kd::profile::read(path, "MAIN", "hotel", "<none>") != "H001")
            fail("hotel not found in MAIN");
        reads.push_back(msSince(start));
        readsCpu.push_back(cpuMs() - cpu);

        start = Clock::now();
        cpu = cpuMs();
        if (const kd::Status written = kd::profile::write(path, "MAIN", "DATEMAN", answer(i)); !written)
            fail(written.error().message.c_str());
        writes.push_back(msSince(start));
        writesCpu.push_back(cpuMs() - cpu);
        // Blanks around a value are not read (the answer starts with some).
        if (kd::profile::read(path, "MAIN", "DATEMAN", {}) != answer(i).trimmed())
            fail("DATEMAN did not read back");
    }
    const auto show = [](const char* what, const std::vector<double>& wall, const std::vector<double>& cpu) {
        const Figures w = figuresOf(wall);
        const Figures c = figuresOf(cpu);
        std::printf("%-14s wall min %.0f / median %.0f / max %.0f ms; CPU min %.0f / median %.0f / max %.0f ms\n",
                    what, w.min, w.median, w.max, c.min, c.median, c.max);
    };
    show("read hotel:", reads, readsCpu);
    show("write DATEMAN:", writes, writesCpu);
    return 0;
}

// --- writers ----------------------------------------------------------------

struct WriterResult {
    int writes = 0;
    int failed = 0;
    int wrongBack = 0;
    double maxMs = 0;
    double p99Ms = 0;
    double medianMs = 0;
};

WriterResult writeLoop(const QString& path, const QByteArray& key, int count, bool readBack)
{
    WriterResult result;
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const QByteArray value = key == "DATEMAN" ? answer(qint64{getpid()} * 10000 + i)
                                                  : key + '-' + QByteArray::number(i);
        const auto start = Clock::now();
        const kd::Status written = kd::profile::write(path, "MAIN", key, value);
        ms.push_back(msSince(start));
        ++result.writes;
        if (!written) {
            ++result.failed;
            std::fprintf(stderr, "%s write %d failed: %s\n", key.constData(), i, written.error().message.c_str());
        } else if (readBack && kd::profile::read(path, "MAIN", key, {}) != value) {
            ++result.wrongBack;
        }
    }
    std::sort(ms.begin(), ms.end());
    result.maxMs = ms.back();
    result.p99Ms = ms[ms.size() * 99 / 100];
    result.medianMs = ms[ms.size() / 2];
    return result;
}

int writers(const QString& folder, int processes, int count)
{
    const QString path = folder + QStringLiteral("/hotel.ini");
    const QByteArray start = "; shared by every module\r\n[Database]\r\nDatabase=hoteldb\r\n[MAIN]\r\nhotel=H001\r\n"
                             "doortype=3\r\n[Other]\r\nkept=yes\r\n";
    put(path, start);

    // Every child waits on the pipe, so they all start at the same moment.
    int go[2];
    int results[2];
    if (::pipe(go) != 0 || ::pipe(results) != 0)
        fail("pipe");
    std::vector<pid_t> children;
    for (int p = 0; p <= processes; ++p) {
        const bool editor = p == processes;
        const pid_t pid = ::fork();
        if (pid < 0)
            fail("fork");
        if (pid == 0) {
            ::close(go[1]);
            char c;
            while (::read(go[0], &c, 1) < 0) {
            }
            const WriterResult r = writeLoop(path, editor ? QByteArray("OTHER") : QByteArray("DATEMAN"), count, editor);
            if (::write(results[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r))
                std::_Exit(3);
            std::_Exit(0);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(results[1]);
    const auto began = Clock::now();
    ::close(go[1]);  // go

    WriterResult all;
    std::vector<WriterResult> each;
    for (std::size_t i = 0; i < children.size(); ++i) {
        WriterResult r;
        if (::read(results[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r))
            fail("a writer died");
        each.push_back(r);
        all.writes += r.writes;
        all.failed += r.failed;
        all.wrongBack += r.wrongBack;
        all.maxMs = std::max(all.maxMs, r.maxMs);
        all.p99Ms = std::max(all.p99Ms, r.p99Ms);
        all.medianMs = std::max(all.medianMs, r.medianMs);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            fail("a writer did not end cleanly");
    }
    const double wallMs = msSince(began);

    // Nothing of the rest of the file may be lost, the editor's last value
    // stands, DATEMAN holds one writer's last answer, and no file is left over.
    QByteArray rest;
    for (const QByteArray& line : contents(path).split('\n'))
        if (!line.startsWith("DATEMAN=") && !line.startsWith("OTHER="))
            rest += line + '\n';
    const bool kept = rest.chopped(1) == start;
    const bool lastOther = kd::profile::read(path, "MAIN", "OTHER", {}) == "OTHER-" + QByteArray::number(count - 1);
    const QByteArray dateman = kd::profile::read(path, "MAIN", "DATEMAN", {});
    const bool lastDateman = dateman.endsWith(QByteArray::number(count - 1).rightJustified(4, '0'));
    const qsizetype files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).size();

    std::printf("writers: %d x %d DATEMAN + 1 x %d OTHER (read back after each)\n", processes, count, count);
    std::printf("writes: %d, failed: %d, OTHER read back wrong: %d\n", all.writes, all.failed, all.wrongBack);
    std::printf("time per write: worst %.1f ms, worst p99 %.1f ms, worst median %.2f ms; all done in %.1f s\n",
                all.maxMs, all.p99Ms, all.medianMs, wallMs / 1000);
    std::printf("file afterwards: rest kept %s, OTHER last value %s, DATEMAN a last answer %s, files in folder %lld\n",
                kept ? "yes" : "NO", lastOther ? "yes" : "NO", lastDateman ? "yes" : "NO",
                static_cast<long long>(files));
    return all.failed == 0 && all.wrongBack == 0 && kept && lastOther && lastDateman && files == 1 ? 0 : 1;
}

// --- stale ------------------------------------------------------------------

double timedWrite(const QString& path, const char* what)
{
    const auto start = Clock::now();
    const kd::Status written = kd::profile::write(path, "MAIN", "DATEMAN", answer(1));
    const double ms = msSince(start);
    std::printf("%-58s %s in %.1f ms\n", what, written ? "written" : "FAILED", ms);
    if (!written)
        std::printf("  %s\n", written.error().message.c_str());
    return written ? ms : -1;
}

int stale(const QString& folder)
{
    const QString path = folder + QStringLiteral("/hotel.ini");
    put(path, "[MAIN]\r\nhotel=H001\r\n");
    bool ok = true;

    // A writer that holds the lock and is killed before it lets go.
    int ready[2];
    if (::pipe(ready) != 0)
        fail("pipe");
    const pid_t holder = ::fork();
    if (holder == 0) {
        auto locked = kd::profile::LockedFile::open(path, 1000);
        if (!locked)
            std::_Exit(2);
        if (::write(ready[1], "x", 1) != 1)
            std::_Exit(3);
        for (;;)
            ::pause();
    }
    char c;
    if (::read(ready[0], &c, 1) != 1)
        fail("the lock holder did not start");

    const auto probe = Clock::now();
    const auto whileHeld = kd::profile::LockedFile::open(path, 300);
    std::printf("%-58s %s after %.0f ms\n", "while a live writer holds the lock (300 ms limit):",
                whileHeld ? "TAKEN (wrong)" : "refused, as it should", msSince(probe));
    ok = ok && !whileHeld;

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ok = timedWrite(path, "after that writer was killed holding the lock:") >= 0 && ok;

    // Lock files of the kind Qt's QLockFile left beside hotel.ini: nothing
    // looks at them any more.
    QDir(folder).mkdir(QStringLiteral("hotel.ini.lock"));
    ok = timedWrite(path, "with a folder named hotel.ini.lock beside it:") >= 0 && ok;
    QDir(folder).rmdir(QStringLiteral("hotel.ini.lock"));
    put(folder + QStringLiteral("/hotel.ini.lock"), "99999\nkeydesk\nanother-host\n");
    ok = timedWrite(path, "with a hotel.ini.lock naming another host:") >= 0 && ok;
    ok = kd::profile::read(path, "MAIN", "hotel", {}) == "H001" && ok;
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: ini_bench big|writers|stale FOLDER [numbers]\n");
        return 2;
    }
    const QString folder = QFile::decodeName(argv[2]);
    const auto number = [&](int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; };
    if (std::strcmp(argv[1], "big") == 0)
        return big(folder, number(3, 50));
    if (std::strcmp(argv[1], "writers") == 0)
        return writers(folder, number(3, 8), number(4, 1000));
    if (std::strcmp(argv[1], "stale") == 0)
        return stale(folder);
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
}
