// A window-thread stall probe for benchmarks, loaded into an unchanged program
// with LD_PRELOAD. When the QCoreApplication is made it starts a 5 ms precise
// timer on the window thread; every tick notes how long the thread went
// without serving it. At exit it prints, to $KEYDESK_STALL_OUT (or standard
// error), one line:
//   stall_probe ticks=N worst_ms=W worst_at_ms=T run_ms=R
// where W is the longest gap between ticks minus the interval, counted from
// the first tick on (before exec() the window does not exist yet, so the
// build-up of the window is start-up time, not a stall), T when that gap
// ended (ms since the probe started), R the probe's whole time.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr qint64 intervalNs = 5'000'000;

struct Probe {
    QElapsedTimer clock;
    qint64 last = -1;
    qint64 worst = 0;
    qint64 worstAt = 0;
    long ticks = 0;
};

Probe probe;

void report()
{
    const char* path = std::getenv("KEYDESK_STALL_OUT");
    std::FILE* out = path && *path ? std::fopen(path, "a") : stderr;
    if (!out)
        return;
    std::fprintf(out, "stall_probe ticks=%ld worst_ms=%.1f worst_at_ms=%.1f run_ms=%.1f\n", probe.ticks,
                 static_cast<double>(probe.worst) / 1e6, static_cast<double>(probe.worstAt) / 1e6,
                 probe.clock.isValid() ? static_cast<double>(probe.clock.nsecsElapsed()) / 1e6 : 0.0);
    if (out != stderr)
        std::fclose(out);
}

void startProbe()
{
    probe.clock.start();
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(static_cast<int>(intervalNs / 1'000'000));
    QObject::connect(timer, &QTimer::timeout, [] {
        const qint64 now = probe.clock.nsecsElapsed();
        if (probe.last >= 0) {
            const qint64 late = now - probe.last - intervalNs;
            if (late > probe.worst) {
                probe.worst = late;
                probe.worstAt = now;
            }
        }
        probe.last = now;
        ++probe.ticks;
    });
    timer->start();
    std::atexit(report);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
