#include "application.h"

namespace kd::app {

Application::Application(Module module)
    : module_(module), appName_(QStringLiteral("lock"))
{
    // The connection function reads its settings from here; the file the
    // windows use is the same one.
    globals.gs_inifile = QByteArrayLiteral("hotel.ini");
}

Application::~Application()
{
    // Dropping the last reference closes a connection, should one exist.
    sqlca.connection.reset();
}

} // namespace kd::app
