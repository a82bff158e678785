#pragma once
// w_quorel, the card check and cancel window: three buttons in a row (read,
// cancel, close) over the commands in CheckCommands.

#include "core/app/application.h"
#include "core/records/dataform.h"
#include "quorel/check_commands.h"

#include <QWidget>

class QLabel;
namespace kd::ui {
class CommandRunner;
}
class QPushButton;

namespace kd::quorel {

class QuorelWindow : public QWidget, private CheckView {
public:
    // The collaborators belong to the caller and must outlive the window.
    QuorelWindow(kd::app::Application& app, kd::DeskSettings& settings, kd::enc::GuestCardEncoder& encoder,
                 QWidget* parent = nullptr);
    ~QuorelWindow() override;

    const CheckCommands& commands() const { return commands_; }
    // dw_1, the check form: bound to the module's transaction with one empty
    // row when the window opens; nothing shows or reads it.
    const kd::records::DataForm& checkForm() const { return checkForm_; }

    // Ends the module once start-up has run (KEYDESK_QUIT_AFTER_OPEN).
    void setQuitAfterOpen(bool quit) { quitAfterOpen_ = quit; }

    // Whether a card command is running on the command thread.
    bool commandRunning() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void open();

    void showError(const kd::Error& error) override;
    void showCard(const QByteArray& cardNo, const kd::enc::GuestCard& card) override;
    void showCancelled() override;
    void setCancelButtonEnabled(bool enabled) override;
    void closeWindow() override;

    kd::app::Application& app_;
    CheckCommands commands_;
    kd::records::DataForm checkForm_;
    kd::ui::CommandRunner* runner_ = nullptr;  // the card commands run on its thread
    bool opened_ = false;
    bool quitAfterOpen_ = false;

    QPushButton* cancelCardButton_ = nullptr;  // cb_4
    QLabel* status_ = nullptr;  // st_1
    QPushButton* closeButton_ = nullptr;  // cb_3
    QPushButton* cancelButton_ = nullptr;  // cb_2
    QPushButton* readButton_ = nullptr;  // cb_1
};

} // namespace kd::quorel
