#pragma once
// Template 100: the program's name and version beside its icon, and OK.

#include <QDialog>

namespace kd::torvane {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

} // namespace kd::torvane
