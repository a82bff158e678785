#include "messagebox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QThread>

#include <algorithm>

#include "ui/command_runner.h"

namespace kd::ui {

namespace {
MessageBox::Hook& hook()
{
    static MessageBox::Hook h;
    return h;
}
bool& answer()
{
    static bool a = false;
    return a;
}

// Room in the title bar besides the title: the window's icon, its buttons
// and the frame's margins, in logical pixels.
constexpr int kTitleBarAllowance = 120;

// A box no narrower than its title needs: the window manager elides a title
// the box is too narrow for ("卡…"). Title bars often draw in bold, which the
// width allows for. QMessageBox fixes its own size from its layout's minimum
// each time it is shown, so the width goes in as a spacer across the layout.
void fitTitle(QMessageBox& box)
{
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const int width = std::max(QFontMetrics(QApplication::font()).horizontalAdvance(box.windowTitle()),
                               QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()))
        + kTitleBarAllowance;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

// A question only its buttons answer. QMessageBox takes 否 for its escape
// button by itself; this box ignores Escape, the close button and any
// rejection until a button has been chosen.
class UnescapableBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override
    {
        if (!clickedButton()) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }
    void reject() override
    {
        if (clickedButton())
            QMessageBox::reject();
    }
};

int shown(QMessageBox& box)
{
    // A command shows a busy cursor while it runs; the clerk needs the arrow
    // to press a button.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int chosen = box.exec();
    QApplication::restoreOverrideCursor();
    return chosen;
}
} // namespace

std::unique_ptr<QMessageBox> MessageBox::informationBox(QWidget* parent, const QString& title, const QString& text,
                                                        Icon icon)
{
    auto box = std::make_unique<QMessageBox>(icon == Icon::None ? QMessageBox::NoIcon : QMessageBox::Information,
                                             title, text, QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("messageBox"));
    fitTitle(*box);
    return box;
}

std::unique_ptr<QMessageBox> MessageBox::questionBox(QWidget* parent, const QString& title, const QString& text,
                                                     Answer preferred, Escape escape)
{
    std::unique_ptr<QMessageBox> box;
    if (escape == Escape::Never)
        box = std::make_unique<UnescapableBox>(parent);
    else
        box = std::make_unique<QMessageBox>(parent);
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(title);
    box->setText(text);
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box->setObjectName(QStringLiteral("messageBox"));
    box->setDefaultButton(preferred == Answer::Yes ? QMessageBox::Yes : QMessageBox::No);
    // Qt's own translation may be missing: the two answers are the desk's words.
    box->button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
    box->button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
    fitTitle(*box);
    return box;
}

void MessageBox::information(QWidget* parent, const QString& title, const QString& text, Icon icon)
{
    // A command on its own thread waits here until the box, shown on the
    // window thread, has been closed.
    if (QThread::currentThread() != qApp->thread()) {
        onWindowThread(qApp, [&] { information(parent, title, text, icon); });
        return;
    }
    if (hook()) {
        hook()({title, text});
        return;
    }
    shown(*informationBox(parent, title, text, icon));
}

void MessageBox::error(QWidget* parent, const kd::Error& e)
{
    information(parent, QStringLiteral("信息"), QString::fromStdString(e.message));
}

bool MessageBox::question(QWidget* parent, const QString& title, const QString& text, Answer preferred,
                          Escape escape)
{
    if (QThread::currentThread() != qApp->thread()) {
        bool yes = false;
        onWindowThread(qApp, [&] { yes = question(parent, title, text, preferred, escape); });
        return yes;
    }
    if (hook()) {
        hook()({title, text});
        return answer();
    }
    return shown(*questionBox(parent, title, text, preferred, escape)) == QMessageBox::Yes;
}

void MessageBox::setTestHook(Hook h) { hook() = std::move(h); }
void MessageBox::setTestAnswer(bool a) { answer() = a; }
void MessageBox::clearTestHook()
{
    hook() = nullptr;
    answer() = false;
}

} // namespace kd::ui
