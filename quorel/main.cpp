// quorel: reads a guest card on the lock encoder, or cancels it.
#include "quorel/quorel_window.h"

#include "core/encoder/direct_caller.h"
#include "core/encoder/jobs.h"
#include "core/settings/settings.h"
#include "ui/module_main.h"

int main(int argc, char** argv)
{
    // hotel.ini in the working directory; LockSDK is loaded at the first call.
    kd::IniSettings settings;
    kd::enc::DirectCaller lockSdk("LockSDK");
    auto encoder = kd::enc::makeLockSdk(lockSdk);
    return kd::ui::runModule(argc, argv, kd::app::Module::Quorel, [&](kd::app::Application& app) {
        return std::make_unique<kd::quorel::QuorelWindow>(app, settings, *encoder);
    });
}
