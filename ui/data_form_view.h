#pragma once
// A one-row form on screen: renders a form definition (rows of labels,
// fields, buttons and units) over a kd::records::DataForm and keeps the
// fields in step with the form's first row. What the user types goes back
// into the form in the field's display format; a text that does not read
// is put back as it was.
//
// Child object names: each field is named after its column, the label before
// a field "<column>_t", the unit after it "<column>_unit", a button after it
// "<column>_b". The buttons have no action.

#include <QScrollArea>

#include <string_view>
#include <vector>

class QWidget;

namespace kd::records {
class DataForm;
struct FormItem;
}

namespace kd::ui {

class DataFormView : public QScrollArea {
public:
    explicit DataFormView(kd::records::DataForm& form, QWidget* parent = nullptr);
    ~DataFormView() override;

    kd::records::DataForm& form() const { return form_; }
    // The editor showing `column`, or nullptr when the form does not show it.
    QWidget* editor(std::string_view column) const;
    // What the editor of `column` shows right now.
    QString shownText(std::string_view column) const;

private:
    struct Field {
        std::string_view column;
        QWidget* editor = nullptr;
    };

    QWidget* makeItem(const kd::records::FormItem& item, std::string_view lastColumn);
    void refresh(std::string_view column);
    void refreshAll();
    void commit(std::string_view column);

    kd::records::DataForm& form_;
    QWidget* sheet_ = nullptr;
    std::vector<Field> fields_;
    bool refreshing_ = false;
};

} // namespace kd::ui
