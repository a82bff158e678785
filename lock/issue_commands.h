#pragma once
// The logic of the card-issuing window, free of widgets: the start-up that
// loads the PMS's door-card order into the form, and the make-card command.
// The window hands in its collaborators and forwards its events here.

#include "core/app/application.h"
#include "core/pms/pms.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace kd {
class Settings;
}
namespace kd::pms {
class Pms;
}
namespace kd::enc {
class LockEncoder;
}
namespace kd::records {
class DataForm;
}

namespace kd::lock {

// What the commands need of the window besides the form.
class IssueView {
public:
    virtual ~IssueView() = default;
    // A modal box; returns when it was closed.
    virtual void message(const QString& title, const QString& text) = 0;
    // The status line st_1.
    virtual void setStatus(const QString& text) = 0;
    // The make-card button cb_1.
    virtual void setMakeCardEnabled(bool enabled) = 0;
};

class IssueCommands {
public:
    using Clock = std::function<QDateTime()>;

    IssueCommands(kd::app::Application& app, kd::Settings& settings, kd::pms::Pms& pms,
                  kd::enc::LockEncoder& encoder, kd::records::DataForm& form, IssueView& view,
                  Clock clock = &QDateTime::currentDateTime);

    // The window's open event: hotel id, one row, getDoorCard, the order into
    // the module-wide variables and the row.
    void start();
    // "制卡(&Z)": configure the encoder and write a guest card for the order;
    // the PMS hears of the card only when start-up loaded an order.
    void makeCard();

    // The card's validity texts, "yyyy-mm-dd hh:mm:ss".
    static QByteArray inTime(const QDateTime& now);
    static QByteArray outTime(const QByteArray& leaveDate, const QByteArray& leaveTime);

private:
    void reportCard();
    void reportTrace(const kd::pms::Answer& answer);

    kd::app::Application& app_;
    kd::Settings& settings_;
    kd::pms::Pms& pms_;
    kd::enc::LockEncoder& encoder_;
    kd::records::DataForm& form_;
    IssueView& view_;
    Clock clock_;
    bool orderLoaded_ = false;
};

} // namespace kd::lock
