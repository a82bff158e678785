#pragma once
// The module start-up model shared by lock, read and quorel: the application
// name ("lock" in all three) and the module's transaction `sqlca`. Nothing
// here connects to a database, reads hotel.ini or talks to the PMS: start-up
// only makes this state and opens the window. Each window's commands keep
// their own state.

#include "core/db/transaction.h"

#include <QString>

namespace kd::app {

class Application {
public:
    Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    const QString& appName() const { return appName_; }
    kd::db::Transaction sqlca;

private:
    QString appName_;
};

} // namespace kd::app
