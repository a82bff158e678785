// quorel: reads a guest card on the lock encoder, or cancels it.
#include "quorel/w_quorel.h"
#include "ui/module_main.h"

int main(int argc, char** argv)
{
    return kd::ui::runModule(argc, argv, kd::app::Module::Quorel, [](kd::app::Application& app) {
        return std::make_unique<kd::quorel::w_quorel>(app);
    });
}
