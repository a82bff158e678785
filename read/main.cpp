// The card reading module: reads the IC card on the encoder, reports its door
// number to the PMS and ends by itself; its exit status says whether the PMS
// took the report.
#include "read/read_window.h"

#include "core/encoder/host_caller.h"
#include "core/encoder/jobs.h"
#include "core/journal/journalled.h"
#include "core/pms/pms.h"
#include "core/settings/desk_settings.h"
#include "core/settings/settings.h"
#include "ui/desk_journal.h"
#include "ui/display.h"
#include "ui/module_main.h"

#include <cstdio>

int main(int argc, char** argv)
{
    // Without a window read ends here (kd::ui::kExitNoDisplay): nothing read or sent.
    const auto qt = kd::ui::openDisplay(argc, argv);
    // hotel.ini in the working directory; the encoder library is loaded at the
    // first call, the PMS contacted only by the read.
    kd::IniSettings ini;
    kd::DeskSettings settings(ini);
    const auto client = kd::pms::makeClient(kd::pms::configFromEnvironment());
    // A trace hotel.ini refuses is said on standard error: nobody may be at
    // the desk, and the report still ends the module by itself.
    kd::pms::DatemanTrace trace(*client, settings,
                                [](const kd::Error& e) { std::fprintf(stderr, "keydesk: %s\n", e.message.c_str()); });
    // Every card read and every report goes to the desk's journal.
    kd::ui::DeskJournal journal;
    kd::journal::JournalledPms pms(trace, journal.recorder(), "read");
    // The library runs in the encoder host: whatever it does, the window stays.
    // The host starts now, while the window is built; it loads the library
    // only when the first call needs it.
    kd::enc::HostCaller icdll("Icdll");
    if (const kd::Status started = icdll.start(); !started)
        std::fprintf(stderr, "%s\n", started.error().message.c_str());
    const auto icdllBinding = kd::enc::makeIcdll(icdll);
    kd::journal::JournalledIcReader reader(*icdllBinding, journal.recorder(), "read");

    kd::read::ReadWindow* window = nullptr;
    const auto makeWindow = [&](kd::app::Application&) {
        auto w = std::make_unique<kd::read::ReadWindow>(settings, reader, pms);
        window = w.get();
        return w;
    };
    // A launcher learns from the status whether the PMS has the card.
    return kd::ui::runModule(argc, argv, makeWindow,
                             [&window] { return window->exitStatus(); });
}
