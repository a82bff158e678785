#pragma once
// w_read, the card reading window: it reads the card on the encoder as soon
// as it opens and closes itself once the PMS has the door number. It stays
// open only when the port or the card (or the report) failed, offering
// "读卡(&D)" to try again and "关闭(&E)".

#include "core/records/dataform.h"
#include "read/read_commands.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace kd::read {

class WRead : public QWidget, private ReadView {
public:
    // The window owns its collaborators; `pms` may refer to `settings`.
    WRead(kd::app::Globals& globals, std::unique_ptr<kd::Settings> settings,
          std::unique_ptr<kd::enc::IcEncoder> encoder, std::unique_ptr<kd::pms::Pms> pms,
          QWidget* parent = nullptr);
    ~WRead() override;

    // The check form dw_1 carries: never bound, filled or shown here.
    const kd::records::DataForm& checkForm() const { return checkForm_; }

    // The module's exit status, for whoever started it: 0 once the PMS took
    // the report, 1 when the window closes without one.
    int exitStatus() const { return commands_.reported() ? 0 : 1; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void message(const QString& title, const QString& text) override;
    void closeWindow() override;

    // Declared before the commands, and settings before pms, so each outlives
    // whatever refers to it.
    std::unique_ptr<kd::Settings> settings_;
    std::unique_ptr<kd::enc::IcEncoder> encoder_;
    std::unique_ptr<kd::pms::Pms> pms_;
    ReadCommands commands_;
    kd::records::DataForm checkForm_;

    QLabel* st_1 = nullptr;
    QWidget* dw_1 = nullptr;
    QPushButton* cb_3 = nullptr;
    QPushButton* cb_2 = nullptr;
    QPushButton* cb_1 = nullptr;
    bool opened_ = false;
};

} // namespace kd::read
