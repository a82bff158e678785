// Placeholder window until the module's own window lands.
#include "ui/look.h"
#include "ui/module_main.h"

#include <QWidget>

int main(int argc, char** argv)
{
    return kd::ui::runModule(argc, argv, kd::app::Module::Quorel, [](kd::app::Application&) {
        auto w = std::make_unique<QWidget>();
        w->setObjectName(QStringLiteral("w_quorel"));
        w->setWindowTitle(QStringLiteral("读卡"));
        w->resize(480, 240);
        kd::ui::centreOnScreen(w.get());
        return w;
    });
}
