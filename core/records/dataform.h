#pragma once
// A one-row form over a form definition: bind to a transaction, insert rows,
// set and read items by row number (from 1) and column name. Results follow
// the data-window convention: 1 for success, -1 for a bad row, column or
// value type.
//
// Item values by column type:
//   text       QByteArray (GBK). Kept whole even beyond the column's width:
//              the form only shows values, and a store would refuse an
//              over-long one rather than have it cut silently here.
//   long       std::int32_t.
//   date-time  QDate sets the date part and keeps the time (00:00:00 when the
//              item was empty); QTime sets the time part and keeps the date
//              (1900-01-01 when empty, the base date of these forms);
//              QDateTime sets both. Values are wall-clock, without a zone: the
//              date and time are taken as the caller's value shows them. An
//              invalid (null) date or time empties the item.
// Every item starts empty.

#include "core/db/transaction.h"
#include "core/records/forms.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <cstdint>
#include <functional>
#include <string_view>
#include <variant>
#include <vector>

namespace kd::records {

using Value = std::variant<QByteArray, QDate, QTime, QDateTime, std::int32_t>;

// What an item holds. Date-times come back with Qt::UTC as their spec, which
// here means "no zone": no daylight-saving rule can move them.
using ItemValue = std::variant<std::monostate, QByteArray, QDateTime, std::int32_t>;

struct Change {
    std::int32_t row = 0;
    std::string_view column;  // empty: the row was inserted
};

class DataForm {
public:
    explicit DataForm(const FormDefinition& definition);

    const FormDefinition& definition() const { return *definition_; }

    // Binds the form to a transaction; reads nothing. Returns 1.
    int setTransaction(kd::db::Transaction& transaction);
    kd::db::Transaction* transaction() const { return transaction_; }

    // Appends an empty row; returns its number (1 for the first).
    std::int32_t insertRow();
    std::int32_t rowCount() const { return static_cast<std::int32_t>(rows_.size()); }

    int setItem(std::int32_t row, std::string_view column, const Value& value);
    // Monostate for an empty item, and for a bad row or column.
    ItemValue item(std::int32_t row, std::string_view column) const;

    // The item as the form shows it: date "yyyy-mm-dd", time "hh:mm",
    // date-time in General "yyyy-mm-dd hh:mm:ss", long in decimal, text
    // decoded from GBK; empty for an empty item or a bad row or column.
    QString displayText(std::int32_t row, std::string_view column) const;
    // The reverse, for what a user types: parses `text` in the column's
    // display format ("hh:mm" also takes seconds) and sets the item; empty
    // text empties it. -1 when the text does not parse, the item unchanged.
    int setItemText(std::int32_t row, std::string_view column, const QString& text);

    // Called after every successful insertRow, setItem or setItemText.
    void setChangeHandler(std::function<void(const Change&)> handler);

private:
    int columnIndex(std::string_view column) const;
    bool validRow(std::int32_t row) const { return row >= 1 && row <= rowCount(); }
    int store(std::int32_t row, int index, ItemValue value);

    const FormDefinition* definition_;
    kd::db::Transaction* transaction_ = nullptr;
    std::vector<std::vector<ItemValue>> rows_;
    std::function<void(const Change&)> onChange_;
};

} // namespace kd::records
