#pragma once
// The two card forms as data: which columns each selects, and what it shows
// row by row (labels, fields with their display formats, the inert button,
// the unit label) with fonts and colours. A widget renders this description;
// the geometry is the widget's own choice.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <string_view>
#include <vector>

namespace kd::records {

enum class Format {
    General,  // text as is, numbers in decimal, date-time "yyyy-mm-dd hh:mm:ss"
    Date,     // "yyyy-mm-dd"
    Time,     // "hh:mm"
};

enum class EditStyle { Edit, DropDownList };

struct Font {
    QString face;          // empty: the toolkit's default face
    int points = 0;        // 0: the toolkit's default size
    int weight = 400;      // 400 normal, 700 bold
    bool chinese = false;  // Chinese (GB2312) character set requested
};

struct Rgb {
    int r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct FormItem {
    enum class Kind {
        Label,   // static caption before a field
        Field,   // an editable column
        Button,  // a caption on a button; no form button has an action
        Unit,    // static caption after a field
    };
    Kind kind = Kind::Label;
    QString text;             // caption of a label, button or unit
    std::string_view column;  // fields only
    Format format = Format::General;
    EditStyle edit = EditStyle::Edit;
    QList<QByteArray> choices;  // drop-down entries (GBK), stored as shown
    Font font;
    bool systemButtonFace = false;  // drawn on the system's button colour
};

struct FormRow {
    std::vector<FormItem> items;  // left to right
    bool fullWidth = false;       // the single item spans the form's width
};

struct FormDefinition {
    QString name;
    std::string_view table;
    std::vector<std::string_view> columns;     // the selection, in order
    std::vector<std::string_view> keyColumns;
    std::vector<FormRow> rows;                 // top to bottom
    std::vector<FormItem> rightEdge;           // fields at the form's right edge, beside the rows
    std::optional<Rgb> background;             // none: the window's background

    bool hasColumn(std::string_view column) const;
    // The shown field of `column`, or nullptr when the form does not show it.
    const FormItem* field(std::string_view column) const;
    // How `column` is displayed: its field's format, General when not shown.
    Format formatOf(std::string_view column) const;
};

// The card form of the issuing window.
const FormDefinition& dw_iclock_make_card_floor_guest1();
// The hidden form of the reading and check windows.
const FormDefinition& dw_iclock_card_check();

// One of the two forms above by its name, or nullptr.
const FormDefinition* formByName(const QString& name);

} // namespace kd::records
