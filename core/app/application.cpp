#include "application.h"

namespace kd::app {

QByteArray moduleName(Module module)
{
    switch (module) {
    case Module::Lock:
        return QByteArrayLiteral("lock");
    case Module::Read:
        return QByteArrayLiteral("read");
    case Module::Quorel:
        return QByteArrayLiteral("quorel");
    }
    return {};
}

Application::Application(Module module)
    : module_(module), appName_(QStringLiteral("lock"))
{
}

} // namespace kd::app
