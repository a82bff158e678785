#pragma once
// keydesk-journal --report: the journal's card operations counted per day and
// per hour of the day as a bar chart (SVG), and as one self-contained HTML
// page with the chart, the totals and the table of failures. No script, no
// link to anything outside the file: it is printed or mailed as it stands.

#include "core/result/result.h"
#include "journal_reader/reading.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace kd::journal {

// What the report counts a line as. Card operations only: a report to the PMS
// counts as failed when it was not delivered for good, and not at all
// otherwise (its card was counted when it was written).
enum class Category { kIssued, kRead, kChecked, kCancelled, kFailed };
inline constexpr std::size_t kCategories = 5;
inline constexpr std::array<Category, kCategories> kAllCategories = {
    Category::kIssued, Category::kRead, Category::kChecked, Category::kCancelled, Category::kFailed};

// "issued", "read", "checked", "cancelled", "failed".
QString categoryName(Category category);
std::optional<Category> categoryOf(const QString& operation, const QString& outcome);

using Counts = std::array<int, kCategories>;

class Report {
public:
    // Counts one entry the filter kept.
    void add(const QJsonObject& entry);
    // The days shown: `from` .. `to` as asked, an open end taken from the
    // entries. Empty when there is neither a bound nor an entry.
    void setRange(const QString& from, const QString& to);

    QDate first() const { return first_; }
    QDate last() const { return last_; }
    qint64 dayCount() const { return first_.isValid() ? first_.daysTo(last_) + 1 : 0; }
    Counts day(QDate date) const;
    const std::array<Counts, 24>& hours() const { return hours_; }
    const Counts& totals() const { return totals_; }
    const std::vector<QJsonObject>& failures() const { return failures_; }

    // What the page says around the chart.
    QString scope;          // the filters other than the days ("room 8101"); empty: every entry
    QString folder;         // the journal read
    QDateTime made;
    int unread = 0;
    QList<Refused> refused;

private:
    std::map<QDate, Counts> days_;
    std::array<Counts, 24> hours_{};
    Counts totals_{};
    std::vector<QJsonObject> failures_;
    QDate first_;
    QDate last_;
    QDate seenFirst_;
    QDate seenLast_;
    int reportsDelivered_ = 0;
    int reportsKept_ = 0;
    int untimed_ = 0;
    int uncounted_ = 0;

    friend QString reportHtml(const Report& report);
};

// Text fit for HTML and XML alike: the five special characters escaped, what
// XML may not hold at all (control characters, lone surrogates) replaced, and
// bidi controls written out as the terminal shows them (core/text/printable.h).
QString escaped(const QString& text);

// The chart: the days, then the hours of the day. `standalone` makes it an SVG
// file of its own (an XML declaration, the SVG namespace); without, it is for
// inlining into HTML, which needs neither.
QString chartSvg(const Report& report, bool standalone);
QString reportHtml(const Report& report);

// The longest range a report draws.
inline constexpr qint64 kMostDays = 366;

// Error codes of writeReport(), in a range of their own among the suite's codes.
enum ReportError {
    kNotAFile = 560,   // the name is taken by something other than a regular file (a link, a folder, a FIFO)
    kNotWritten,       // the file could not be written (the message says why)
};

// A new report's mode: its owner writes it, the group reads it.
inline constexpr unsigned kNewReportMode = 0640;

// Replaces `file` whole with `text` (core/platform's atomic replace): a reader
// of the old file never sees part of the new one. The file keeps its mode;
// a new one is made kNewReportMode.
Status writeReport(const QString& file, const QByteArray& text);

} // namespace kd::journal
