/*
 * Builds the main dialog from two control tables and links its buttons to TorvaneCommands. A click
 * hands the command to the runner, which executes it on the command thread; Exchange brings its
 * screen requests back to the window thread, where showFields and saveFields convert between GBK
 * fields and Qt text. Set-up runs once as a command of its own, and exec waits for it before
 * showing the dialog. Closing is put off while a command runs, and the destructor ends the runner
 * before the members it uses.
 */
#include "torvane/torvane_window.h"

#include "core/text/text.h"
#include "torvane/about_dialog.h"
#include "torvane/dialog_units.h"
#include "torvane/system_menu.h"
#include "ui/command_runner.h"
#include "ui/messagebox.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>

namespace {

// String 101.
const char* const kAboutEntry = "关于 Torvane(&A)...";
// Selects both the widget class buildControls creates and the prefix of its object name: "button",
// "edit" or "static". The later lookups by name depend on that pairing.
enum class Kind { Button, Edit, MultiLineEdit, Static };

// One row of the template. Position and size are in dialog units, not pixels, and caption is null
// for edits, which never read it. Rows that leave out the last two flags are visible and enabled.
struct TemplateItem {
    int id;
    Kind kind;
    const char* caption;
    int x, y, width, height;
    bool hidden = false;
    bool disabled = false;
};

// Template 102, in template order (which is also the tab order).
const TemplateItem kControls[] = {
    {2, Kind::Button, "退出", 421, 231, 53, 21},
    {1000, Kind::Button, "打开串口", 339, 89, 53, 21},
    {1001, Kind::Button, "关闭串口", 421, 91, 53, 21},
    {1002, Kind::Button, "BeepNow", 421, 196, 53, 21},
    {1003, Kind::Button, "获取卡号", 339, 124, 53, 21},
    {1004, Kind::Button, "读卡", 421, 126, 53, 21},
    {1005, Kind::Button, "写卡", 339, 159, 53, 21},
    {1017, Kind::Button, "销卡", 421, 161, 53, 21},
    {1006, Kind::Button, "取电记录", 339, 194, 53, 21, true},
    {1007, Kind::Button, "取记录", 19, 19, 56, 18, true},
    {1014, Kind::Button, "获取MHD卡号", 279, 124, 53, 21, true},
    {1031, Kind::Button, "test", 280, 226, 53, 21, true, true},
    {1008, Kind::Edit, nullptr, 317, 18, 89, 16},
    {1009, Kind::Edit, nullptr, 317, 38, 204, 15},
    {1010, Kind::Edit, nullptr, 317, 57, 205, 16},
    {1012, Kind::MultiLineEdit, nullptr, 15, 14, 254, 246},
    {1013, Kind::Edit, nullptr, 114, 17, 56, 17, true},
    {1032, Kind::Static, "记录数：", 180, 20, 57, 14, true},
    {1011, Kind::Edit, nullptr, 298, 226, 95, 16, true, true},
    {1021, Kind::Edit, nullptr, 298, 244, 95, 16, true, true},
    {1030, Kind::Edit, nullptr, 407, 244, 95, 16, true, true},
};

// The labels in front of edits; named "label<edit id>".
const TemplateItem kLabels[] = {
    {1008, Kind::Static, "卡号", 285, 21, 30, 13},
    {1009, Kind::Static, "读卡", 286, 39, 30, 13},
    {1010, Kind::Static, "写卡", 286, 59, 30, 13},
    {1013, Kind::Static, "房号：", 87, 21, 24, 14, true},
    {1011, Kind::Static, "取电记录", 263, 228, 30, 13, true, true},
    {1021, Kind::Static, "开门记录", 263, 247, 30, 13, true, true},
};

// Also in dialog units; buildControls converts them with the dialog's font.
constexpr int kDialogWidth = 527;
constexpr int kDialogHeight = 276;

// A multi-line edit shows lines ended by CR LF; Qt's editor keeps bare LF.
QString toEditorLines(const QByteArray& text)
{
    // Left unconverted, the CR that recordLine puts before each LF would reach the editor as an
    // extra character.
    return kd::text::fromGbk(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Reverses toEditorLines, so a list that is shown and then saved keeps its CR LF endings: "a\nb"
// becomes "a\r\nb".
QByteArray fromEditorLines(const QString& text)
{
    QString lines = text;
    return kd::text::toGbk(lines.replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
}

// Hidden and disabled are separate states: 1006 is hidden but enabled, while 1031 is both hidden
// and disabled.
void placeAndState(QWidget* w, const kd::torvane::DialogUnits& units, const TemplateItem& item)
{
    w->setGeometry(units.rect(item.x, item.y, item.width, item.height));
    w->setHidden(item.hidden);
    w->setEnabled(!item.disabled);
}

} // namespace

// Icon resource 128. It lives in this static library's resources; naming
// them here keeps the linker from dropping them from the program.
static QIcon loadIcon()
{
    // This macro cannot be used inside a namespace, which is why loadIcon stands outside
    // kd::torvane.
    Q_INIT_RESOURCE(torvane);
    return QIcon(QStringLiteral(":/torvane/torvane.png"));
}

namespace kd::torvane {

// The commands' view of the dialog.
class TorvaneWindow::Exchange final : public TorvaneView {
public:
    // Runs while the window is still being constructed, so it may only store the reference.
    explicit Exchange(TorvaneWindow& window) : window_(window) {}
    // The commands run on the command thread; the controls live on the window's.
    void show(const TorvaneFields& fields) override
    {
        // Capturing by reference is sound because onWindowThread returns only after the function
        // has run, so fields outlives the call. It also means the command waits here until the
        // window thread serves events.
        kd::ui::onWindowThread(&window_, [&] { window_.showFields(fields); });
    }
    void save(TorvaneFields& fields) override
    {
        kd::ui::onWindowThread(&window_, [&] { window_.saveFields(fields); });
    }
    void message(const QString& text) override
    {
        kd::ui::MessageBox::information(&window_, QStringLiteral("Torvane"), text, kd::ui::MessageBox::Icon::None);
    }
    void showFault(const kd::Error& fault) override { kd::ui::MessageBox::error(&window_, fault); }
    void close() override
    {
        // Ends the dialog with the rejected result, on the window thread because QDialog may not
        // be touched from another one.
        kd::ui::onWindowThread(&window_, [this] { window_.reject(); });
    }

private:
    TorvaneWindow& window_;
};

// commands_ keeps references to *exchange_ and library. exchange_ must therefore stay declared
// before commands_, so that it is built earlier and destroyed later.
TorvaneWindow::TorvaneWindow(kd::enc::IcTestLibrary& library, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , icon_(loadIcon())
    , exchange_(std::make_unique<Exchange>(*this))
    , commands_(*exchange_, library)
{
    // Must exist before buildControls, which registers the encoder buttons with it.
    runner_ = new kd::ui::CommandRunner(this);
    setWindowTitle(QStringLiteral("Torvane"));
    setObjectName(QStringLiteral("CTorvaneDlg"));
    buildControls();

    // Alt+A opens the About box directly on the window thread, without going through the runner.
    auto* about = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_A), this);
    connect(about, &QShortcut::activated, this, &TorvaneWindow::showAbout);
}

// Left to Qt's clean-up of child objects, the runner would be deleted only after commands_ and
// exchange_ were gone. Its destructor goes on serving window events until the command ends, so a
// command blocked in show or save can still finish.
TorvaneWindow::~TorvaneWindow()
{
    // A running command still uses the members: it ends first.
    delete runner_;
}

void TorvaneWindow::buildControls()
{
    // The font comes first because the dialog units are derived from it; changing it afterwards
    // would leave the geometry computed for the old one.
    setFont(QFont(QStringLiteral("MS Shell Dlg"), 9));
    const DialogUnits units(font());
    setFixedSize(units.x(kDialogWidth), units.y(kDialogHeight));

    const auto caption = [](const TemplateItem& item) { return QString::fromUtf8(item.caption); };
    // Labels first: they carry no focus, and the edits they name follow.
    for (const TemplateItem& item : kLabels) {
        // The window is the parent and deletes these widgets, so no owning pointer is kept.
        auto* label = new QLabel(caption(item), this);
        label->setObjectName(QStringLiteral("label%1").arg(item.id));
        placeAndState(label, units, item);
    }

    for (const TemplateItem& item : kControls) {
        QWidget* w = nullptr;
        switch (item.kind) {
        case Kind::Button: {
            auto* button = new QPushButton(caption(item), this);
            button->setObjectName(QStringLiteral("button%1").arg(item.id));
            w = button;
            break;
        }
        case Kind::Edit: {
            auto* edit = new QLineEdit(this);
            edit->setObjectName(QStringLiteral("edit%1").arg(item.id));
            w = edit;
            break;
        }
        case Kind::MultiLineEdit: {
            auto* edit = new QPlainTextEdit(this);
            edit->setObjectName(QStringLiteral("edit%1").arg(item.id));
            // Tab moves on to the next control instead of typing a tab into the list.
            edit->setTabChangesFocus(true);
            w = edit;
            break;
        }
        case Kind::Static: {
            auto* label = new QLabel(caption(item), this);
            label->setObjectName(QStringLiteral("static%1").arg(item.id));
            w = label;
            break;
        }
        }
        placeAndState(w, units, item);
    }

    // Finds a control by type and name together, so the multi-line edit 1012 needs its own lookup
    // below. An id absent from kControls would give a null pointer, which showFields and
    // saveFields do not test for.
    const auto edit = [this](int id) { return findChild<QLineEdit*>(QStringLiteral("edit%1").arg(id)); };
    cardNo_ = edit(1008);
    readData_ = edit(1009);
    writeData_ = edit(1010);
    powerRecord_ = edit(1011);
    recordList_ = findChild<QPlainTextEdit*>(QStringLiteral("edit1012"));
    roomNo_ = edit(1013);
    recordCount_ = findChild<QLabel*>(QStringLiteral("static1032"));
    doorRecord_ = edit(1021);
    extraRecord_ = edit(1030);

    // The click handler only passes the command on and returns, which leaves the window thread
    // free to serve the show and save calls it will make. The result of run is ignored, so a
    // refused click has no effect.
    const auto bind = [this](int id, void (TorvaneCommands::*command)()) {
        auto* button = findChild<QPushButton*>(QStringLiteral("button%1").arg(id));
        connect(button, &QPushButton::clicked, this,
                [this, command] { runner_->run([this, command] { (commands_.*command)(); }); });
    };
    bind(2, &TorvaneCommands::quit);
    bind(1000, &TorvaneCommands::openPort);
    bind(1001, &TorvaneCommands::closePort);
    bind(1002, &TorvaneCommands::beepNow);
    bind(1003, &TorvaneCommands::getCardNo);
    bind(1004, &TorvaneCommands::readData);
    bind(1005, &TorvaneCommands::writeData);
    bind(1017, &TorvaneCommands::cancelCard);
    bind(1006, &TorvaneCommands::readRecord);
    bind(1007, &TorvaneCommands::readLockRecords);
    bind(1014, &TorvaneCommands::getCardNoForMhd);
    bind(1031, &TorvaneCommands::test);
    // The encoder buttons look as they act while a command runs.
    QList<QWidget*> encoderButtons;
    // Button 2, which quits, is left out and stays enabled. The runner restores the state each
    // button had before, so 1031 remains disabled after a command. A new encoder button must be
    // added here as well as to bind.
    for (int id : {1000, 1001, 1002, 1003, 1004, 1005, 1017, 1006, 1007, 1014, 1031})
        encoderButtons << findChild<QPushButton*>(QStringLiteral("button%1").arg(id));
    runner_->disableWhileRunning(encoderButtons);
}

// The flag is set before the work, so calling this and then exec neither adds the menu entry twice
// nor loads the library again. It returns once the set-up has been handed over, not when it is
// finished.
void TorvaneWindow::initDialog()
{
    if (initialised_)
        return;
    initialised_ = true;
    addAboutToSystemMenu(*this, QString::fromUtf8(kAboutEntry));
    setWindowIcon(icon_);
    runner_->run([this] { commands_.initDialog(); });
}

bool TorvaneWindow::commandRunning() const { return runner_->running(); }

// While a command runs, putOffClose ignores the event and remembers the wish. The runner calls
// close() again when the command ends, and that second event reaches QDialog.
void TorvaneWindow::closeEvent(QCloseEvent* event)
{
    if (!runner_->putOffClose(event))
        QDialog::closeEvent(event);
}

int TorvaneWindow::exec()
{
    initDialog();
    // The set-up's box and fields come before the dialog appears, as they
    // always have; the window thread serves events while the library loads.
    while (runner_->running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The set-up command has ended by now, so the fields are already in the controls when the
    // dialog opens.
    return QDialog::exec();
}

// Overwrites all nine controls, including hidden ones and text the user has typed but no save has
// fetched. Must run on the window thread; Exchange::show sees to that.
void TorvaneWindow::showFields(const TorvaneFields& f)
{
    using kd::text::fromGbk;
    cardNo_->setText(fromGbk(f.cardNo));
    readData_->setText(fromGbk(f.readData));
    writeData_->setText(fromGbk(f.writeData));
    powerRecord_->setText(fromGbk(f.powerRecord));
    recordList_->setPlainText(toEditorLines(f.recordList));
    roomNo_->setText(fromGbk(f.roomNo));
    recordCount_->setText(fromGbk(f.recordCount));
    doorRecord_->setText(fromGbk(f.doorRecord));
    extraRecord_->setText(fromGbk(f.extraRecord));
}

// The counterpart of showFields: every field is replaced by what its control holds, the count
// label included. A control left out here would keep a stale field that the next showFields puts
// back on the screen.
void TorvaneWindow::saveFields(TorvaneFields& f) const
{
    using kd::text::toGbk;
    f.cardNo = toGbk(cardNo_->text());
    f.readData = toGbk(readData_->text());
    f.writeData = toGbk(writeData_->text());
    f.powerRecord = toGbk(powerRecord_->text());
    f.recordList = fromEditorLines(recordList_->toPlainText());
    f.roomNo = toGbk(roomNo_->text());
    f.recordCount = toGbk(recordCount_->text());
    f.doorRecord = toGbk(doorRecord_->text());
    f.extraRecord = toGbk(extraRecord_->text());
}

void TorvaneWindow::showAbout()
{
    // The box lives on the stack; exec blocks until it is closed, so it is gone when this returns.
    AboutDialog about(this);
    about.exec();
}

void TorvaneWindow::contextMenuEvent(QContextMenuEvent* event)
{
    // Stands in for the system-menu entry where a program cannot extend that menu.
    QMenu menu(this);
    // Uses the same entry text and slot as the system menu, so both routes open the same box.
    menu.addAction(QString::fromUtf8(kAboutEntry), this, &TorvaneWindow::showAbout);
    menu.exec(event->globalPos());
}

void TorvaneWindow::keyPressEvent(QKeyEvent* event)
{
    // Enter outside a button is the dialog's accept key and ends it, as
    // Escape (handled by QDialog) does.
    const bool plain = event->modifiers() == Qt::NoModifier
        || (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
    // Qt marks the keypad's Enter with KeypadModifier, so it would fail a bare test for no
    // modifiers. Handling the key here also keeps QDialog from pressing its default button;
    // combinations such as Ctrl+Enter still go to the base class.
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TorvaneWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
    // Returning true with a zero result tells Qt the message is dealt with, so Windows does not
    // process the command further. On systems without such a menu isAboutChosen is false and every
    // event goes to QDialog.
    if (isAboutChosen(eventType, message)) {
        showAbout();
        *result = 0;
        return true;
    }
    return QDialog::nativeEvent(eventType, message, result);
}

} // namespace kd::torvane
