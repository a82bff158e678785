// The card-issuing module: hotel.ini in the working directory, the PMS named
// by the environment or the site file, and the lock encoder library.
#include "core/encoder/host_caller.h"
#include "core/encoder/jobs.h"
#include "core/pms/pms.h"
#include "core/pms/report_queue.h"
#include "core/settings/desk_settings.h"
#include "core/settings/settings.h"
#include "core/site/site.h"
#include "lock/card_reports.h"
#include "lock/early_door_card.h"
#include "lock/ending.h"
#include "lock/lock_window.h"
#include "ui/desk_journal.h"
#include "ui/display.h"
#include "ui/messagebox.h"
#include "ui/module_main.h"

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <cstdio>

namespace {

// How long a card under way may take once the program must end.
constexpr int kEndWithinMs = 10000;

// The window while it exists: for notices from other threads, and for the
// program's end when Qt ends it (a display connection lost with the
// log-out), which gives a card under way the same time.
std::atomic<kd::lock::LockWindow*> shownWindow{nullptr};

void atProgramEnd()
{
    if (kd::lock::LockWindow* w = shownWindow.load())
        w->giveUpWrite(std::chrono::milliseconds(kEndWithinMs));
}

} // namespace

int main(int argc, char** argv)
{
    // Qt and the display first: without a window the module ends here, before
    // hotel.ini is read or the PMS asked. The early order below then overlaps
    // the window's build and first paint rather than Qt's connecting.
    const auto qt = kd::ui::openDisplay(argc, argv);
    kd::IniSettings ini;
    kd::DeskSettings settings(ini);
    const auto client = kd::pms::makeClient(kd::pms::configFromEnvironment());
    // hotel.ini refusing an answer's trace is said on standard error and on
    // the notice line, never in a box: the request goes on.
    const auto traceFailed = [](const kd::Error& e) {
        std::fprintf(stderr, "keydesk: %s\n", e.message.c_str());
        if (kd::lock::LockWindow* w = shownWindow.load())
            w->showNotice(kd::lock::LockWindow::Notice::Trace, QStringLiteral("应答未能写入 hotel.ini"),
                          QString::fromStdString(e.message));
    };
    kd::lock::EarlyDoorCard* early = nullptr;
    kd::pms::DatemanTrace trace(*client, settings, [&early](const kd::Error& e) { early->traceFailed(e); });
    // The order is asked for now, while the window is built.
    kd::lock::EarlyDoorCard pms(trace, traceFailed);
    early = &pms;
    // The library runs in the encoder host: whatever it does, the window
    // stays. Start-up never calls the encoder, so a native host starts with
    // the first 制卡 rather than competing with the window and the order; a
    // host under Wine takes longer to start, so it starts now.
    kd::enc::HostCaller lockSdk("LockSDK");
    if (lockSdk.runsUnderWine())
        if (const kd::Status started = lockSdk.start(); !started)
            std::fprintf(stderr, "%s\n", started.error().message.c_str());
    const auto encoder = kd::enc::makeLockSdk(lockSdk);

    // The desk's state folder keeps the journal and the reports the PMS has
    // not taken yet (each unless the site turns it off); every report's
    // answer, resent ones too, is traced as the latest. Nothing is made
    // there until needed.
    kd::ui::DeskJournal journal;
    kd::pms::ReportQueue queue(kd::site::stateFolder() + QStringLiteral("/reports"));
    kd::lock::QueuedReports queued(trace, trace, queue, journal.recorder());
    kd::lock::DirectReports direct(pms, journal.recorder());
    const kd::lock::IssueDesk desk{settings, pms, *encoder,
                                   kd::site::keepReports() ? static_cast<kd::lock::CardReports&>(queued) : direct,
                                   journal.recorder(), kd::site::verifyWrittenCards()};

    // Benchmark and test aid (see quitAfterOpenAsked).
    const bool quitAfterOpen = kd::ui::quitAfterOpenAsked();

    // The one reading of the hotel id: start-up names the same hotel.
    pms.start(settings.hotelId());

    return kd::ui::runModule(argc, argv, [&](kd::app::Application& app) {
        auto w = std::make_unique<kd::lock::LockWindow>(app, desk);
        w->setQuitAfterOpen(quitAfterOpen);
        shownWindow = w.get();
        QObject::connect(w.get(), &QObject::destroyed, [] { shownWindow = nullptr; });
        // Registered once a card's report has been kept: what keeping and
        // settling it use is then made, and so still there when Qt ends the
        // program (the C++ runtime unmakes it after this handler).
        w->setBeforeWrite([] {
            static std::once_flag once;
            std::call_once(once, [] { std::atexit(&atProgramEnd); });
        });
        // The clerk logs out: the window closes once the card under way has
        // ended, or after 10 s with that card journalled as unknown (its
        // report stays kept for the next start).
        kd::lock::endWhenAsked(*w, std::chrono::milliseconds(kEndWithinMs),
                               [](int signal) { std::_Exit(128 + signal); });
        // A journal that cannot be written is said on the notice line, once.
        journal.setNotice([](const kd::Error& e) {
            if (kd::lock::LockWindow* shown = shownWindow.load())
                shown->showNotice(kd::lock::LockWindow::Notice::Journal, kd::ui::DeskJournal::noticeText(),
                                  QString::fromStdString(e.message));
        });
        return w;
    });
}
