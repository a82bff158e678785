#pragma once
// The card reading window's commands, free of widgets: read the IC card on
// the encoder, cut the door number out of its data, report hotel id and door
// number to the PMS and close the window.

#include "core/app/application.h"
#include "core/encoder/encoders.h"
#include "core/pms/pms.h"
#include "core/settings/settings.h"

#include <QByteArray>
#include <QString>

namespace kd::read {

// What the commands need of the window.
class ReadView {
public:
    virtual ~ReadView() = default;
    // A modal box; returns when the user has closed it.
    virtual void message(const QString& title, const QString& text) = 0;
    // Closes the window; with it the module ends.
    virtual void closeWindow() = 0;
};

// The door number: 6 bytes of the card data from byte 5 (fewer when the data
// is shorter, empty under 5 bytes).
QByteArray doorNumber(const QByteArray& cardData);

class ReadCommands {
public:
    ReadCommands(kd::app::Globals& globals, kd::Settings& settings, kd::enc::IcEncoder& encoder,
                 kd::pms::Pms& pms, ReadView& view);

    // The window's open event: the hotel id, then a read straight away.
    void open();
    // "读卡(&D)": one read of the card on the encoder.
    void readCard();
    // "关闭(&E)".
    void close();

    // Whether the PMS took a readCard report: the module's outcome.
    bool reported() const { return reported_; }

    // The encoder buffers; they keep their last contents while the window waits.
    const QByteArray& sroom() const { return sroom_; }
    const QByteArray& scardno() const { return scardno_; }
    const QByteArray& sintime() const { return sintime_; }
    const QByteArray& souttime() const { return souttime_; }

private:
    // A call that could not be made (library or function missing) is shown
    // and ends the command.
    bool called(const kd::enc::CallResult& r);

    kd::app::Globals& globals_;
    kd::Settings& settings_;
    kd::enc::IcEncoder& encoder_;
    kd::pms::Pms& pms_;
    ReadView& view_;

    QByteArray sroom_, sintime_, souttime_, scardno_;
    bool reported_ = false;
};

} // namespace kd::read
