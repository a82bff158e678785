// The card reading module: reads the IC card on the encoder, reports its door
// number to the PMS and ends by itself; its exit status says whether the PMS
// took the report.
#include "read/w_read.h"

#include "core/encoder/encoders.h"
#include "core/pms/pms.h"
#include "core/settings/settings.h"
#include "ui/module_main.h"

int main(int argc, char** argv)
{
    kd::read::WRead* window = nullptr;
    const auto makeWindow = [&window](kd::app::Application& app) {
        // hotel.ini in the working directory; the encoder library is loaded
        // at the first call, the PMS contacted only by the read.
        auto settings = std::make_unique<kd::IniSettings>();
        auto pms = kd::pms::makeExchange(*settings, kd::pms::configFromEnvironment());
        auto w = std::make_unique<kd::read::WRead>(app.globals, std::move(settings), kd::enc::makeIcdll(),
                                                   std::move(pms));
        window = w.get();
        return w;
    };
    // A launcher learns from the status whether the PMS has the card.
    return kd::ui::runModule(argc, argv, kd::app::Module::Read, makeWindow,
                             [&window] { return window->exitStatus(); });
}
