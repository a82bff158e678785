#pragma once
// w_read, the card reading window: it reads the card on the encoder as soon
// as it opens and closes itself once the PMS has the door number. It stays
// open only when the port or the card (or the report) failed, offering
// "读卡(&D)" to try again and "关闭(&E)".

#include "core/records/dataform.h"
#include "read/read_commands.h"

#include <QRect>
#include <QWidget>

class QLabel;
namespace kd::ui {
class CommandRunner;
}
class QPushButton;

namespace kd::read {

class ReadWindow : public QWidget, private ReadView {
public:
    // The collaborators belong to the caller and must outlive the window.
    ReadWindow(kd::DeskSettings& settings, kd::enc::IcCardReader& reader, kd::pms::Pms& pms,
               QWidget* parent = nullptr);
    ~ReadWindow() override;

    const ReadCommands& commands() const { return commands_; }
    // The check form dw_1 carries: never bound, filled or shown here.
    const kd::records::DataForm& checkForm() const { return checkForm_; }

    // The module's exit status, for whoever started it: 0 once the PMS took
    // the report, 1 when the window closes without one.
    int exitStatus() const { return commands_.reported() ? 0 : 1; }
    // Whether the read or the report is running on the command thread, or
    // start-up has not ended yet.
    bool commandRunning() const;

    // The line under the buttons that says what the window waits for.
    static QRect waitingRect();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showError(const kd::Error& error) override;
    void showPortNotOpened(std::int32_t code) override;
    void closeWindow() override;
    void endWithError(const kd::Error& error) override;
    void setWaiting(const QString& text) override;
    void refreshBusy();

    ReadCommands commands_;
    kd::records::DataForm checkForm_;

    QLabel* status_ = nullptr;  // st_1
    QLabel* waiting_ = nullptr;  // the card or the PMS being waited for
    QWidget* checkFormView_ = nullptr;  // dw_1
    QPushButton* closeButton_ = nullptr;  // cb_3
    QPushButton* cancelButton_ = nullptr;  // cb_2
    QPushButton* readButton_ = nullptr;  // cb_1
    kd::ui::CommandRunner* runner_ = nullptr;  // the read and the report run on its thread
    bool opened_ = false;
};

} // namespace kd::read
