/*
 * Builds one set of widgets from a form definition and keeps it in step with the form's first row
 * in both directions. The constructor lays the items out on a grid through makeItem(), which
 * records each field's editor in fields_. A change in the form arrives through its change handler
 * and reaches refresh() on the window thread. The clerk's input goes the other way through
 * commit(), which writes only a text that differs and restores the field when the form does not
 * take it.
 */
#include "ui/data_form_view.h"

#include "ui/command_runner.h"

#include "core/records/dataform.h"
#include "core/records/forms.h"
#include "core/records/layout.h"
#include "core/text/text.h"
#include "ui/look.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kd::ui {

namespace {

using kd::records::FormItem;
using Kind = kd::records::FormItem::Kind;

QString objectNameOf(std::string_view column, const char* suffix = "")
{
    return QString::fromLatin1(column.data(), static_cast<qsizetype>(column.size())) +
           QString::fromLatin1(suffix);
}

// A font without a face keeps the application's default family, and its default size too unless
// points is above zero. A named face falls back to 9 points.
QFont fontOf(const kd::records::Font& f)
{
    if (f.face.isEmpty()) {
        QFont font;
        if (f.points > 0)
            font.setPointSize(f.points);
        font.setWeight(static_cast<QFont::Weight>(f.weight));
        return font;
    }
    return designFont(f.face, f.points > 0 ? f.points : 9, f.weight);
}

// Room for the widest text a fixed format shows, plus the frame.
int widthFor(const QFont& font, const QString& sample)
{
    return QFontMetrics(font).horizontalAdvance(sample) + 16;
}

} // namespace

DataFormView::DataFormView(kd::records::DataForm& form, QWidget* parent)
    : QScrollArea(parent), form_(form)
{
    const auto& def = form.definition();
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);

    // A form without a colour of its own takes the windows' one.
    const QColor background = def.background
        ? QColor(def.background->r, def.background->g, def.background->b)
        : windowBackground();

    // Made without a parent: setWidget() below hands it to the scroll area, which then owns it and
    // the items made in it.
    sheet_ = new QWidget;
    sheet_->setObjectName(QStringLiteral("sheet"));
    // Children are made inside the sheet with the fields' font already set:
    // a field made with the default font would lay out its text, and so load
    // a font, only to switch faces at once.
    [&] {
        for (const kd::records::FormRow& row : def.rows)
            for (const FormItem& item : row.items)
                if (item.kind == Kind::Field)
                    return sheet_->setFont(fontOf(item.font));
    }();
    QPalette pal = sheet_->palette();
    pal.setColor(QPalette::Window, background);
    pal.setColor(QPalette::WindowText, Qt::black);
    sheet_->setPalette(pal);
    sheet_->setAutoFillBackground(true);
    // The area around the sheet matches it, so the form reads as one panel.
    viewport()->setPalette(pal);
    viewport()->setAutoFillBackground(true);

    auto* grid = new QGridLayout(sheet_);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);

    int r = 0;
    for (const kd::records::FormRow& row : def.rows) {
        // The nearest field to the left in this row, empty until there is one. makeItem() reads it
        // before it moves on, so a unit or button is named after the field it follows.
        std::string_view lastColumn;
        if (row.fullWidth) {
            for (const FormItem& item : row.items) {
                QWidget* w = makeItem(item, lastColumn);
                grid->addWidget(w, r, 0, 1, 2);
                if (item.kind == Kind::Field)
                    lastColumn = item.column;
            }
            ++r;
            continue;
        }
        // A leading label takes the first column, so the fields line up; it
        // is named after the row's first field.
        std::size_t i = 0;
        // A row of label, field x and unit puts the label, named "x_t", in column 0, and the field
        // and unit side by side in column 1. Without a leading label, column 0 stays empty and i
        // starts at 0.
        if (!row.items.empty() && row.items.front().kind == Kind::Label) {
            QWidget* label = makeItem(row.items.front(), lastColumn);
            for (const FormItem& item : row.items)
                if (item.kind == Kind::Field) {
                    label->setObjectName(objectNameOf(item.column, "_t"));
                    break;
                }
            grid->addWidget(label, r, 0);
            i = 1;
        }
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        for (; i < row.items.size(); ++i) {
            const FormItem& item = row.items[i];
            line->addWidget(makeItem(item, lastColumn));
            if (item.kind == Kind::Field)
                lastColumn = item.column;
        }
        line->addStretch(1);
        grid->addLayout(line, r, 1);
        ++r;
    }
    if (!def.rightEdge.empty()) {
        auto* edge = new QVBoxLayout;
        std::string_view lastColumn;
        for (const FormItem& item : def.rightEdge) {
            QWidget* w = makeItem(item, lastColumn);
            // Unlabelled fields at the edge stay narrow, leaving the rows room.
            if (item.kind == Kind::Field)
                w->setFixedWidth(widthFor(w->font(), QStringLiteral("0000")));
            edge->addWidget(w);
            if (item.kind == Kind::Field)
                lastColumn = item.column;
        }
        edge->addStretch(1);
        // The edge column runs beside all the rows. A form with no rows leaves r at 0, and a span
        // must be at least 1.
        grid->addLayout(edge, 0, 2, std::max(r, 1), 1);
    }
    grid->setColumnStretch(1, 1);
    // Row r lies below the last one filled and takes the spare height, so the rows stay together
    // at the top.
    grid->setRowStretch(r, 1);

    setWidget(sheet_);
    // The form may be filled by a command on its own thread; the widgets
    // follow on the window thread.
    form_.setChangeHandler([this](const kd::records::Change& change) {
        // The wait is what lets the lambda capture change by reference: it is still alive when the
        // window thread reads it. An empty column stands for the whole form.
        kd::ui::onWindowThread(this, [&] {
            if (change.column.empty())
                refreshAll();
            else
                refresh(change.column);
        });
    });
    refreshAll();
}

DataFormView::~DataFormView()
{
    // The handler captures this, and the form is only borrowed: a change made after the view is
    // gone would call into a destroyed object.
    form_.setChangeHandler(nullptr);
}

QWidget* DataFormView::makeItem(const FormItem& item, std::string_view lastColumn)
{
    const QFont font = fontOf(item.font);
    switch (item.kind) {
    case Kind::Label:
    case Kind::Unit: {
        auto* label = new QLabel(item.text, sheet_);
        label->setFont(font);
        if (item.kind == Kind::Unit && !lastColumn.empty())
            label->setObjectName(objectNameOf(lastColumn, "_unit"));
        return label;
    }
    case Kind::Button: {
        auto* button = new QPushButton(item.text, sheet_);
        button->setFont(font);
        button->setFixedWidth(widthFor(font, item.text) + 8);
        // A click leaves the focus in the field being edited, so it does not end the edit and set
        // off commit().
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        if (item.systemButtonFace) {
            QPalette pal = button->palette();
            pal.setColor(QPalette::Button, palette().color(QPalette::Button));
            button->setPalette(pal);
            button->setAutoFillBackground(true);
        }
        if (!lastColumn.empty())
            button->setObjectName(objectNameOf(lastColumn, "_b"));
        return button;
    }
    case Kind::Field:
        break;
    }

    const kd::records::Column* column = kd::records::findColumn(item.column);
    // The connections and fields_ keep this view, not a copy of the text, so the column name
    // behind it must outlive the widgets.
    const std::string_view name = item.column;
    QWidget* editor = nullptr;
    if (item.edit == kd::records::EditStyle::DropDownList) {
        auto* combo = new QComboBox(sheet_);
        for (const QByteArray& choice : item.choices)
            combo->addItem(kd::text::fromGbk(choice));
        combo->setMinimumWidth(widthFor(font, QStringLiteral("客人卡客人卡")));
        // activated comes from the user's choice, not from setCurrentIndex(), so refresh() does
        // not set it off.
        QObject::connect(combo, &QComboBox::activated, this, [this, name] { commit(name); });
        editor = combo;
    } else {
        auto* edit = new QLineEdit(sheet_);
        if (item.format == kd::records::Format::Date) {
            edit->setFixedWidth(widthFor(font, QStringLiteral("0000-00-00")));
        } else if (item.format == kd::records::Format::Time) {
            edit->setFixedWidth(widthFor(font, QStringLiteral("00:00")));
        } else if (column && column->type == kd::records::ColumnType::Long) {
            edit->setFixedWidth(widthFor(font, QStringLiteral("00000")));
        } else if (column && column->type == kd::records::ColumnType::Text) {
            // Room for a few characters; longer texts scroll inside the field.
            edit->setMinimumWidth(widthFor(font, QString(std::min(column->width, 6), u'0')));
        }
        // Comes on Enter or when the field loses focus, so a half-typed date is not tried key by
        // key.
        QObject::connect(edit, &QLineEdit::editingFinished, this, [this, name] { commit(name); });
        editor = edit;
    }
    editor->setFont(font);
    editor->setObjectName(objectNameOf(name));
    fields_.push_back(Field{name, editor});
    return editor;
}

QWidget* DataFormView::editor(std::string_view column) const
{
    for (const Field& f : fields_)
        if (f.column == column)
            return f.editor;
    return nullptr;
}

QString DataFormView::shownText(std::string_view column) const
{
    QWidget* w = editor(column);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentIndex() >= 0 ? combo->currentText() : combo->placeholderText();
    return {};
}

void DataFormView::refresh(std::string_view column)
{
    QWidget* w = editor(column);
    if (!w)
        return;
    refreshing_ = true;
    const QString text = form_.rowCount() > 0 ? form_.displayText(1, column) : QString();
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(text);
        // setText() leaves the cursor at the end; moving it back shows the start of a text longer
        // than the field.
        edit->setCursorPosition(0);
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // An empty text selects nothing, even if the list has an empty entry. A text that is not
        // in the list also gives -1.
        const int index = text.isEmpty() ? -1 : combo->findText(text);
        combo->setCurrentIndex(index);
        // A value outside the list is still shown, without joining the list.
        combo->setPlaceholderText(index < 0 ? text : QString());
    }
    refreshing_ = false;
}

void DataFormView::refreshAll()
{
    // A form without a row shows nothing, as a data window does.
    sheet_->setVisible(form_.rowCount() > 0);
    // Runs without a row too: refresh() then empties the editors, so no old value stays behind in
    // the hidden sheet.
    for (const Field& f : fields_)
        refresh(f.column);
}

void DataFormView::commit(std::string_view column)
{
    if (refreshing_ || form_.rowCount() == 0)
        return;
    QWidget* w = editor(column);
    QString text;
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        text = edit->text();
    else if (auto* combo = qobject_cast<QComboBox*>(w))
        text = combo->currentText();
    // editingFinished also comes when the clerk merely passes through a field; an unchanged text
    // must not count as an edit.
    if (text == form_.displayText(1, column))
        return;
    if (form_.setItemText(1, column, text) != 1)
        refresh(column);
}

} // namespace kd::ui
