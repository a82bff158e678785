// quorel: reads a guest card on the lock encoder, or cancels it.
#include "quorel/quorel_window.h"

#include "core/encoder/host_caller.h"
#include "core/encoder/jobs.h"
#include "core/journal/journalled.h"
#include "core/settings/desk_settings.h"
#include "core/settings/settings.h"
#include "ui/desk_journal.h"
#include "ui/display.h"
#include "ui/messagebox.h"
#include "ui/module_main.h"

#include <QtGlobal>

#include <cstdio>

int main(int argc, char** argv)
{
    // Without a window the module ends here, before anything else.
    const auto qt = kd::ui::openDisplay(argc, argv);
    // hotel.ini in the working directory; LockSDK is loaded at the first call.
    kd::IniSettings ini;
    kd::DeskSettings settings(ini);
    // The library runs in the encoder host: whatever it does, the window stays.
    // The host starts now, while the window is built; it loads the library
    // only when the first call needs it.
    kd::enc::HostCaller lockSdk("LockSDK");
    if (const kd::Status started = lockSdk.start(); !started)
        std::fprintf(stderr, "%s\n", started.error().message.c_str());
    const auto binding = kd::enc::makeLockSdk(lockSdk);
    // Every card read or cancelled goes to the desk's journal.
    kd::ui::DeskJournal journal;
    kd::journal::JournalledGuestCards encoder(*binding, journal.recorder(), "quorel");
    // Benchmark and test aid (see quitAfterOpenAsked).
    const bool quitAfterOpen = kd::ui::quitAfterOpenAsked();
    return kd::ui::runModule(argc, argv, [&](kd::app::Application& app) {
        auto window = std::make_unique<kd::quorel::QuorelWindow>(app, settings, encoder);
        window->setQuitAfterOpen(quitAfterOpen);
        return window;
    });
}
