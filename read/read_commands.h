#pragma once
// The card reading window's commands, free of widgets: read the IC card on
// the encoder, cut the door number out of its data, report hotel id and door
// number to the PMS and close the window.

#include "core/encoder/jobs.h"
#include "core/pms/pms.h"
#include "core/result/result.h"
#include "core/settings/desk_settings.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace kd::read {

// What the commands need of the window; the window words its boxes.
class ReadView {
public:
    virtual ~ReadView() = default;
    // Something could not run or was refused; returns once the box is closed.
    virtual void showError(const kd::Error& error) = 0;
    // The port did not open: the library's result code.
    virtual void showPortNotOpened(std::int32_t code) = 0;
    // Closes the window; with it the module ends.
    virtual void closeWindow() = 0;
    // Start-up cannot go on: says why where whoever started read sees it
    // (nobody may be at the desk to close a box), and closes the window.
    virtual void endWithError(const kd::Error& error) = 0;
    // What the running step waits for (the card, the PMS); empty once done.
    virtual void setWaiting(const QString& text) = 0;
};

// The door number: 6 bytes of the card data from byte 5 (fewer when the data
// is shorter, empty under 5 bytes).
QByteArray doorNumber(const QByteArray& cardData);

class ReadCommands {
public:
    ReadCommands(kd::DeskSettings& settings, kd::enc::IcCardReader& reader, kd::pms::Pms& pms, ReadView& view);

    // The window's open event: the hotel id, then a read straight away; a
    // hotel.ini that cannot be read ends the module instead.
    void open();
    // "读卡(&D)": one read of the card on the encoder.
    void readCard();
    // "关闭(&E)".
    void close();

    // The hotel id read when the window opened, as it stands in hotel.ini.
    const QByteArray& hotel() const { return hotel_; }
    // Whether the PMS took a readCard report: the module's outcome.
    bool reported() const { return reported_; }

private:
    // The card's data, or nothing when the port or the card failed (any box
    // already shown).
    std::optional<QByteArray> readCardData();

    kd::DeskSettings& settings_;
    kd::enc::IcCardReader& reader_;
    kd::pms::Pms& pms_;
    ReadView& view_;

    QByteArray hotel_;
    bool reported_ = false;
};

} // namespace kd::read
