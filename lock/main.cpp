// The card-issuing module: hotel.ini in the working directory, the PMS named
// by the environment or the site file, and the lock encoder library.
#include "core/encoder/encoders.h"
#include "core/pms/pms.h"
#include "core/settings/settings.h"
#include "lock/w_lock.h"
#include "ui/messagebox.h"
#include "ui/module_main.h"

#include <QtGlobal>

#include <cstdio>

int main(int argc, char** argv)
{
    kd::IniSettings settings;
    const auto pms = kd::pms::makeExchange(settings, kd::pms::configFromEnvironment());
    const auto encoder = kd::enc::makeLockSdk();

    // Benchmark aid: KEYDESK_QUIT_AFTER_OPEN=1 ends the module right after
    // start-up, once the order is in the form. Nobody is there to close a
    // box, so boxes go to standard error instead.
    const bool quitAfterOpen = qEnvironmentVariableIntValue("KEYDESK_QUIT_AFTER_OPEN") == 1;
    if (quitAfterOpen)
        kd::ui::MessageBox::setTestHook([](const kd::ui::ShownMessage& m) {
            std::fprintf(stderr, "%s: %s\n", m.title.toUtf8().constData(), m.text.toUtf8().constData());
        });

    return kd::ui::runModule(argc, argv, kd::app::Module::Lock, [&](kd::app::Application& app) {
        auto w = std::make_unique<kd::lock::w_lock>(app, settings, *pms, *encoder);
        w->setQuitAfterOpen(quitAfterOpen);
        return w;
    });
}
