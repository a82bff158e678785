#pragma once
// The commands of the card check and cancel window, free of any widget: the
// window hands in the settings, the lock encoder and a small view, and
// forwards its events here.

#include "core/app/application.h"
#include "core/encoder/encoders.h"
#include "core/records/dataform.h"
#include "core/settings/settings.h"

#include <QByteArray>
#include <QString>

namespace kd::quorel {

// What the commands need of the window.
class CheckView {
public:
    virtual ~CheckView() = default;
    // A modal box with the information icon and OK; returns once closed.
    virtual void message(const QString& title, const QString& text) = 0;
    // The hidden button cb_2 "注销(&Z)".
    virtual void setCancelButtonEnabled(bool enabled) = 0;
    virtual void closeWindow() = 0;
};

class CheckCommands {
public:
    CheckCommands(kd::app::Application& app, kd::Settings& settings,
                  kd::enc::LockEncoder& encoder, CheckView& view);

    // Window open: the hotel id into ls_hotel, and the hidden form bound to
    // sqlca with its one empty row.
    void open();
    // cb_1: reads the guest card on the encoder and shows its four fields.
    void readCard();
    // cb_4: cancels the card on the encoder; no question asked first.
    void cancelCard();
    // cb_3 (and the title bar).
    void close();
    // cb_2 is hidden and does nothing.
    void hiddenButtonClicked() {}

    // The window's card variables; they keep their text between commands.
    const QByteArray& scardno() const { return scardno_; }
    const QByteArray& sroom() const { return sroom_; }
    const QByteArray& sintime() const { return sintime_; }
    const QByteArray& souttime() const { return souttime_; }

    const kd::records::DataForm& dw_1() const { return dw_1_; }

private:
    // Configures the encoder with the current lock type and blanks the card
    // variables. False when the library could not be called (already shown).
    bool prepareEncoder();
    // A library or function that is missing: say so, the command ends.
    bool reportIfNotCalled(const kd::enc::CallResult& result);

    kd::app::Application& app_;
    kd::Settings& settings_;
    kd::enc::LockEncoder& encoder_;
    CheckView& view_;
    kd::records::DataForm dw_1_;

    QByteArray scardno_;
    QByteArray sroom_;
    QByteArray sintime_;
    QByteArray souttime_;
};

} // namespace kd::quorel
