// The card-issuing module: hotel.ini in the working directory, the PMS named
// by the environment or the site file, and the lock encoder library.
#include "core/encoder/encoders.h"
#include "core/pms/pms.h"
#include "core/settings/settings.h"
#include "lock/w_lock.h"
#include "ui/module_main.h"

#include <QtGlobal>

int main(int argc, char** argv)
{
    kd::IniSettings settings;
    const auto pms = kd::pms::makeExchange(settings, kd::pms::configFromEnvironment());
    const auto encoder = kd::enc::makeLockSdk();

    return kd::ui::runModule(argc, argv, kd::app::Module::Lock, [&](kd::app::Application& app) {
        auto w = std::make_unique<kd::lock::w_lock>(app, settings, *pms, *encoder);
        // Benchmark aid: end right after start-up, once the order is in the form.
        w->setQuitAfterOpen(qEnvironmentVariableIntValue("KEYDESK_QUIT_AFTER_OPEN") == 1);
        return w;
    });
}
