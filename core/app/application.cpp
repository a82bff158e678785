/*
 * Builds the module state with a fixed name and default-constructed sqlca.
 */
#include "application.h"

namespace kd::app {

Application::Application()
    : appName_(QStringLiteral("lock"))
{
}

} // namespace kd::app
