#pragma once
// The commands of the card check and cancel window, free of any widget: the
// window hands in the settings, the guest-card encoder and a small view, and
// forwards its events here.

#include "core/encoder/jobs.h"
#include "core/result/result.h"
#include "core/settings/desk_settings.h"

#include <QByteArray>

namespace kd::quorel {

// What the commands need of the window; the window words its boxes. Each box
// returns once the clerk has closed it.
class CheckView {
public:
    virtual ~CheckView() = default;
    // The encoder could not be called (library or function missing).
    virtual void showError(const kd::Error& error) = 0;
    // The card that was read: its number and texts as the library returned them.
    virtual void showCard(const QByteArray& cardNo, const kd::enc::GuestCard& card) = 0;
    virtual void showCancelled() = 0;
    // The hidden button cb_2 "注销(&Z)".
    virtual void setCancelButtonEnabled(bool enabled) = 0;
    virtual void closeWindow() = 0;
};

class CheckCommands {
public:
    CheckCommands(kd::DeskSettings& settings, kd::enc::GuestCardEncoder& encoder, CheckView& view);

    // Window open: the hotel id, as it stands in hotel.ini.
    void open();
    // cb_1: reads the guest card on the encoder and shows its four fields.
    void readCard();
    // cb_4: cancels the card on the encoder; no question asked first.
    void cancelCard();
    // cb_3 (and the title bar).
    void close();
    // cb_2 is hidden and does nothing.
    void hiddenButtonClicked() {}

    const QByteArray& hotel() const { return hotel_; }

private:
    // Hands the encoder the current lock type. False when the library could
    // not be called (already shown).
    bool configure();

    kd::DeskSettings& settings_;
    kd::enc::GuestCardEncoder& encoder_;
    CheckView& view_;

    QByteArray hotel_;
};

} // namespace kd::quorel
