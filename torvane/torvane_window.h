#pragma once
// The main dialog: the controls of the test tool's template, laid out in
// dialog units, and the glue from button clicks to TorvaneCommands.

#include "torvane/torvane_commands.h"

#include <QDialog>
#include <QIcon>

#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace kd::ui {
class CommandRunner;
}

namespace kd::torvane {

class TorvaneWindow : public QDialog {
    Q_OBJECT
public:
    // `library` is main's, and must outlive the window.
    explicit TorvaneWindow(kd::enc::IcTestLibrary& library, QWidget* parent = nullptr);
    ~TorvaneWindow() override;

    // Loads the library and shows the fields; runs once, before the dialog
    // first appears (exec does it by itself).
    void initDialog();
    int exec() override;

    const TorvaneFields& fields() const { return commands_.fields(); }
    // Whether a button's command is running on the command thread.
    bool commandRunning() const;
    // The "关于 Torvane(&A)..." entry.
    void showAbout();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    class Exchange;

    void buildControls();
    // The data exchange of the nine fields, one direction each.
    void showFields(const TorvaneFields& fields);
    void saveFields(TorvaneFields& fields) const;

    QIcon icon_;
    std::unique_ptr<Exchange> exchange_;
    TorvaneCommands commands_;
    kd::ui::CommandRunner* runner_ = nullptr;  // every button's command runs on its thread
    bool initialised_ = false;

    QLineEdit* cardNo_ = nullptr;
    QLineEdit* readData_ = nullptr;
    QLineEdit* writeData_ = nullptr;
    QLineEdit* powerRecord_ = nullptr;
    QPlainTextEdit* recordList_ = nullptr;
    QLineEdit* roomNo_ = nullptr;
    QLabel* recordCount_ = nullptr;
    QLineEdit* doorRecord_ = nullptr;
    QLineEdit* extraRecord_ = nullptr;
};

} // namespace kd::torvane
