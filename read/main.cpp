// The card reading module: reads the IC card on the encoder, reports its door
// number to the PMS and ends by itself.
#include "read/w_read.h"

#include "core/encoder/encoders.h"
#include "core/pms/pms.h"
#include "core/settings/settings.h"
#include "ui/module_main.h"

int main(int argc, char** argv)
{
    return kd::ui::runModule(argc, argv, kd::app::Module::Read, [](kd::app::Application& app) {
        // hotel.ini in the working directory; the encoder library is loaded
        // at the first call, the PMS contacted only by the read.
        auto settings = std::make_unique<kd::IniSettings>();
        auto pms = kd::pms::makeExchange(*settings, kd::pms::configFromEnvironment());
        return std::make_unique<kd::read::WRead>(app.globals, std::move(settings), kd::enc::makeIcdll(),
                                                 std::move(pms));
    });
}
