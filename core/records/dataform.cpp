/*
 * Holds form rows in memory, each a vector with one slot per column in the definition's order, and
 * converts between the stored values and the text a user sees or types. Typed text is parsed in
 * setItemText and passed to setItem, which checks the value against the column's type; both write
 * through store, which also tells the change handler. The definition and the transaction are kept
 * as pointers, so both must outlive the form.
 */
#include "core/records/dataform.h"

#include "core/records/layout.h"
#include "core/text/text.h"

#include <limits>

namespace kd::records {

namespace {

const QDate kBaseDate(1900, 1, 1);

// UTC has no clock changes, so a valid date and time pair stays exactly as given.
QDateTime wallClock(const QDate& d, const QTime& t)
{
    return QDateTime(d, t, Qt::UTC);
}

// A column missing from the layout counts as text, so setItem takes bytes for it and refuses dates
// and numbers.
ColumnType typeOf(std::string_view column)
{
    const Column* c = findColumn(column);
    return c ? c->type : ColumnType::Text;
}

} // namespace

DataForm::DataForm(const FormDefinition& definition) : definition_(&definition) {}

int DataForm::setTransaction(kd::db::Transaction& transaction)
{
    transaction_ = &transaction;
    return 1;
}

// The count after the append is the new row's number. The handler gets an empty column name, which
// tells an insertion from an edit.
std::int32_t DataForm::insertRow()
{
    rows_.emplace_back(definition_->columns.size());
    const std::int32_t row = rowCount();
    if (onChange_)
        onChange_(Change{row, {}});
    return row;
}

int DataForm::columnIndex(std::string_view column) const
{
    const auto& cols = definition_->columns;
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (cols[i] == column)
            return static_cast<int>(i);
    return -1;
}

// Checks nothing: callers must have validated row and index. Row 1 lives at rows_[0]. The value is
// in place before the handler runs, so a handler that reads the item sees the new one; it is
// called even when the value did not change.
int DataForm::store(std::int32_t row, int index, ItemValue value)
{
    rows_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(index)] = std::move(value);
    if (onChange_)
        onChange_(Change{row, definition_->columns[static_cast<std::size_t>(index)]});
    return 1;
}

int DataForm::setItem(std::int32_t row, std::string_view column, const Value& value)
{
    const int index = columnIndex(column);
    if (!validRow(row) || index < 0)
        return -1;
    const std::string_view name = definition_->columns[static_cast<std::size_t>(index)];
    const ItemValue& current = rows_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(index)];

    switch (typeOf(name)) {
    case ColumnType::Text:
        if (const auto* s = std::get_if<QByteArray>(&value))
            return store(row, index, *s);
        return -1;
    case ColumnType::Long:
        if (const auto* n = std::get_if<std::int32_t>(&value))
            return store(row, index, *n);
        return -1;
    case ColumnType::DateTime:
        break;
    }

    // The half that is not being set comes from the old value. On an empty item, 12:30 gives
    // 1900-01-01 12:30, and a date set afterwards keeps the 12:30.
    const auto* had = std::get_if<QDateTime>(&current);
    if (const auto* d = std::get_if<QDate>(&value)) {
        // An invalid date clears the time as well, so the next date set starts from 00:00:00.
        if (!d->isValid())
            return store(row, index, std::monostate{});
        return store(row, index, wallClock(*d, had ? had->time() : QTime(0, 0)));
    }
    if (const auto* t = std::get_if<QTime>(&value)) {
        if (!t->isValid())
            return store(row, index, std::monostate{});
        return store(row, index, wallClock(had ? had->date() : kBaseDate, *t));
    }
    if (const auto* dt = std::get_if<QDateTime>(&value)) {
        if (!dt->isValid())
            return store(row, index, std::monostate{});
        return store(row, index, wallClock(dt->date(), dt->time()));
    }
    return -1;
}

ItemValue DataForm::item(std::int32_t row, std::string_view column) const
{
    const int index = columnIndex(column);
    if (!validRow(row) || index < 0)
        return std::monostate{};
    return rows_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(index)];
}

QString DataForm::displayText(std::int32_t row, std::string_view column) const
{
    const ItemValue v = item(row, column);
    if (const auto* s = std::get_if<QByteArray>(&v))
        return kd::text::fromGbk(*s);
    if (const auto* n = std::get_if<std::int32_t>(&v))
        return QString::number(*n);
    if (const auto* dt = std::get_if<QDateTime>(&v)) {
        // The format only picks the part shown; the item keeps both. A column without a field on
        // the form is shown as General.
        switch (definition_->formatOf(column)) {
        case Format::Date:
            return dt->date().toString(u"yyyy-MM-dd");
        case Format::Time:
            return dt->time().toString(u"hh:mm");
        case Format::General:
            return dt->toString(u"yyyy-MM-dd hh:mm:ss");
        }
    }
    return {};
}

int DataForm::setItemText(std::int32_t row, std::string_view column, const QString& text)
{
    const int index = columnIndex(column);
    if (!validRow(row) || index < 0)
        return -1;
    // Tested before any trimming, so blanks alone do not empty an item: a text column stores them,
    // the other types fail to parse them.
    if (text.isEmpty())
        return store(row, index, std::monostate{});

    switch (typeOf(column)) {
    case ColumnType::Text:
        return setItem(row, column, kd::text::toGbk(text));
    case ColumnType::Long: {
        bool ok = false;
        // Parsed as 64 bits so that 2147483648 is seen as out of range and refused, not wrapped to
        // a negative number.
        const qlonglong n = text.trimmed().toLongLong(&ok);
        if (!ok || n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
            return -1;
        return setItem(row, column, static_cast<std::int32_t>(n));
    }
    case ColumnType::DateTime:
        break;
    }

    const QString t = text.trimmed();
    switch (definition_->formatOf(column)) {
    case Format::Date: {
        const QDate d = QDate::fromString(t, u"yyyy-MM-dd");
        return d.isValid() ? setItem(row, column, d) : -1;
    }
    case Format::Time: {
        QTime tm = QTime::fromString(t, u"hh:mm");
        if (!tm.isValid())
            tm = QTime::fromString(t, u"hh:mm:ss");
        return tm.isValid() ? setItem(row, column, tm) : -1;
    }
    // The layout is fixed: ten characters of date, a space at index 10 and eight of time from
    // index 11, 19 in all.
    case Format::General: {
        // Date and time parsed apart: a whole local date-time could fall into
        // a daylight-saving gap, and these values have no zone.
        if (t.size() != 19 || t.at(10) != u' ')
            return -1;
        const QDate d = QDate::fromString(t.left(10), u"yyyy-MM-dd");
        const QTime tm = QTime::fromString(t.mid(11), u"hh:mm:ss");
        if (!d.isValid() || !tm.isValid())
            return -1;
        return setItem(row, column, wallClock(d, tm));
    }
    }
    return -1;
}

void DataForm::setChangeHandler(std::function<void(const Change&)> handler)
{
    onChange_ = std::move(handler);
}

} // namespace kd::records
