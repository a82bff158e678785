#pragma once
// The card-issuing window "制门锁卡": the order form dw_1, the status line
// st_1 and the buttons. A thin shell over IssueCommands: it builds the
// controls, hands the commands their collaborators and forwards its events.

#include "core/records/dataform.h"
#include "lock/issue_commands.h"

#include <QColor>
#include <QWidget>

class QLabel;
class QPushButton;

namespace kd::ui {
class DataFormView;
}

namespace kd::lock {

class w_lock : public QWidget, private IssueView {
public:
    w_lock(kd::app::Application& app, kd::Settings& settings, kd::pms::Pms& pms,
           kd::enc::LockEncoder& encoder, IssueCommands::Clock clock = &QDateTime::currentDateTime,
           QWidget* parent = nullptr);
    ~w_lock() override;

    // Closes the window as soon as start-up has finished (a benchmark aid).
    void setQuitAfterOpen(bool quit) { quitAfterOpen_ = quit; }

    // Dark enough that the white status line reads well on it.
    static QColor background();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void message(const QString& title, const QString& text) override;
    void setStatus(const QString& text) override;
    void setMakeCardEnabled(bool enabled) override;
    void openOnce();
    void open();

    kd::records::DataForm form_;
    IssueCommands commands_;
    QLabel* st_1 = nullptr;
    kd::ui::DataFormView* dw_1 = nullptr;
    QPushButton* cb_3 = nullptr;
    QPushButton* cb_2 = nullptr;
    QPushButton* cb_1 = nullptr;
    bool shown_ = false;
    bool opened_ = false;
    bool quitAfterOpen_ = false;
};

} // namespace kd::lock
