#pragma once
// The tool's one kind of message: a modal box captioned "Torvane" with a
// single OK button. Tests install a capture so no box ever blocks them.

#include <QString>

#include <functional>

class QWidget;

namespace torvane {

void messageBox(QWidget* parent, const QString& text);

using MessageCapture = std::function<void(const QString& text)>;
// While a capture is set, messageBox hands it the text instead of opening a
// box; an empty capture brings the real box back.
void setMessageCapture(MessageCapture capture);

} // namespace torvane
