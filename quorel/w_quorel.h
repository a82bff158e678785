#pragma once
// The card check and cancel window: three buttons in a row (read, cancel,
// close) over the commands in CheckCommands.

#include "core/app/application.h"
#include "core/encoder/encoders.h"
#include "core/settings/settings.h"
#include "quorel/check_commands.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace kd::quorel {

class w_quorel : public QWidget, private CheckView {
public:
    // The window uses hotel.ini in the working directory and the real LockSDK
    // unless given others.
    explicit w_quorel(kd::app::Application& app, std::unique_ptr<kd::Settings> settings = nullptr,
                      std::unique_ptr<kd::enc::LockEncoder> encoder = nullptr);
    ~w_quorel() override;

    const CheckCommands& commands() const { return *commands_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void message(const QString& title, const QString& text) override;
    void setCancelButtonEnabled(bool enabled) override;
    void closeWindow() override;

    QPushButton* makeButton(const char* name, const QString& caption, int x, int y);

    std::unique_ptr<kd::Settings> settings_;
    std::unique_ptr<kd::enc::LockEncoder> encoder_;
    std::unique_ptr<CheckCommands> commands_;
    bool opened_ = false;

    QPushButton* cb_4 = nullptr;
    QLabel* st_1 = nullptr;
    QPushButton* cb_3 = nullptr;
    QPushButton* cb_2 = nullptr;
    QPushButton* cb_1 = nullptr;
};

} // namespace kd::quorel
