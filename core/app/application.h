#pragma once
// The module start-up model shared by lock, read and quorel: which module
// runs, the application name ("lock" in all three) and the module's
// transaction `sqlca`. Nothing here connects to a database, reads hotel.ini
// or talks to the PMS: start-up only makes this state and opens the window.
// Each window's commands keep their own state.

#include "core/db/transaction.h"

#include <QByteArray>
#include <QString>

namespace kd::app {

enum class Module { Lock, Read, Quorel };

// "lock", "read" or "quorel": how settings name one module (see f_connect).
QByteArray moduleName(Module module);

class Application {
public:
    explicit Application(Module module);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    Module module() const { return module_; }
    const QString& appName() const { return appName_; }
    kd::db::Transaction sqlca;

private:
    Module module_;
    QString appName_;
};

} // namespace kd::app
