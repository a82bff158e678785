#pragma once
// Modal message boxes for the card modules' windows: a title, a text, the
// information icon and one OK button. The test tool's boxes have no icon.
//
// Tests install a hook that receives each box instead of a modal dialog, so a
// command can be driven headless and its boxes asserted one by one.

#include "core/result/result.h"

#include <QString>

#include <functional>

class QWidget;

namespace kd::ui {

struct ShownMessage {
    QString title;
    QString text;
};

class MessageBox {
public:
    using Hook = std::function<void(const ShownMessage&)>;
    enum class Icon { Information, None };

    // Shows the box and returns when the user has closed it.
    static void information(QWidget* parent, const QString& title, const QString& text,
                            Icon icon = Icon::Information);
    // An error as the card modules show one: titled "信息", its message as text.
    static void error(QWidget* parent, const kd::Error& error);

    // While a hook is set, no dialog appears: the hook gets each message.
    static void setTestHook(Hook hook);
    static void clearTestHook();
};

} // namespace kd::ui
