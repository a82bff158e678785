#pragma once
// The module start-up model shared by lock, read and quorel: the application
// object (named "lock" in all three), its transaction `sqlca` and the
// module-wide variables. Nothing here connects to a database, reads hotel.ini
// or talks to the PMS: start-up only makes this state and opens the window.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>

namespace kd::app {

enum class Module { Lock, Read, Quorel };

// The module's one database connection description. Stays unconnected unless
// a connection function fills and connects it.
struct Transaction {
    QString dbms;          // interface kind
    QString database;      // database name
    QString userId;
    QString dbPass;        // never shown or logged
    QString logId;
    QString logPass;       // never shown or logged
    QString serverName;
    QString dbParm;        // connect string without the password, and the connect option
    long sqlCode = 0;      // 0 = last operation succeeded
    QString sqlErrText;
    // The live connection, owned here; empty while unconnected.
    std::shared_ptr<void> connection;
    bool connected() const { return static_cast<bool>(connection); }
};

// Module-wide variables. Texts are GBK and start empty, numbers at 0.
struct Globals {
    QByteArray ls_hotel;
    QByteArray gs_inifile;     // the settings file the connection function reads
    std::int32_t ll_row99 = 0;
    QByteArray ls_roomno99;
    std::int32_t ld_days99 = 0;
    // lock only
    QByteArray ls_time, ls_time1, ls_time2, lsroom, ls_name;
    // declared by every module, used by none
    QByteArray ls_id99, bufcard, ls_name99, ls_door_no99, ls_the_man99;
    QDateTime ld_leave_time99, ld_leave_date99;
    std::int32_t flagusb = 0;  // integer in lock and read, long in quorel
};

class Application {
public:
    explicit Application(Module module);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    Module module() const { return module_; }
    const QString& appName() const { return appName_; }
    Transaction sqlca;
    Globals globals;

private:
    Module module_;
    QString appName_;
};

// What the core asks of a window: a modal box with a title, a text and OK.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void message(const QString& title, const QString& text) = 0;
};

} // namespace kd::app
