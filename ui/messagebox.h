#pragma once
// Modal message boxes for the card modules' windows: a title, a text, the
// information icon and one OK button. The test tool's boxes have no icon.
//
// Tests install a hook that receives each box instead of a modal dialog, so a
// command can be driven headless and its boxes asserted one by one.

#include "core/result/result.h"

#include <QString>

#include <functional>
#include <memory>

class QMessageBox;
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
    // A question with the buttons 是 and 否, `preferred` the one Enter
    // chooses; true when the user chose 是. Escape and the title bar's close
    // button answer 否, unless `escape` is Never: then they do nothing, for a
    // question whose 否 has a cost the clerk must choose knowingly.
    enum class Answer { Yes, No };
    enum class Escape { No, Never };
    static bool question(QWidget* parent, const QString& title, const QString& text, Answer preferred,
                         Escape escape = Escape::No);

    // The boxes information() and question() show, made but not open, so
    // tests can look at them without a modal loop.
    static std::unique_ptr<QMessageBox> informationBox(QWidget* parent, const QString& title, const QString& text,
                                                       Icon icon = Icon::Information);
    static std::unique_ptr<QMessageBox> questionBox(QWidget* parent, const QString& title, const QString& text,
                                                    Answer preferred, Escape escape = Escape::No);

    // While a hook is set, no dialog appears: the hook gets each message.
    // A question goes to the hook too and is answered with `answer`.
    static void setTestHook(Hook hook);
    static void setTestAnswer(bool answer);
    static void clearTestHook();
};

} // namespace kd::ui
