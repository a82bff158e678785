/*
 * Counts journal entries by day, hour and category, and renders the counts as an SVG chart or as
 * an HTML page holding that chart and a table of failures. The calls have an order: add() takes
 * the entries one by one, setRange() then fixes the days shown, and only after that may chartSvg()
 * or reportHtml() read the report. Both build one string, passing text that comes from the journal
 * or the command line through escaped(). writeReport() finally puts the finished bytes in place of
 * the named file.
 */
#include "journal_reader/report.h"

#include "core/journal/fields.h"
#include "core/platform/atomic_replace.h"
#include "core/text/printable.h"

#include <QFile>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <system_error>

#include <sys/stat.h>

namespace kd::journal {

namespace {

QString key(const char* name) { return QString::fromLatin1(name); }

// These lines tell how a report to the PMS fared, not what happened to a card, so add() and
// categoryOf() treat them apart from the card operations.
bool isReportLine(const QString& operation)
{
    return operation == QLatin1String("report") || operation == QLatin1String("report-resent");
}

// Okabe and Ito's colours: told apart with any colour vision, and in grey
// on paper by their lightness.
const char* colour(Category category)
{
    // There is no default case, so a compiler can warn when a new category is missing here. The
    // return after the switch serves a value outside the enumeration.
    switch (category) {
    case Category::kIssued: return "#0072B2";
    case Category::kRead: return "#56B4E9";
    case Category::kChecked: return "#009E73";
    case Category::kCancelled: return "#E69F00";
    case Category::kFailed: return "#D55E00";
    }
    return "#000000";
}

QString what(Category category)
{
    switch (category) {
    case Category::kIssued: return QStringLiteral("cards written: guest cards, and IC data written by Torvane");
    case Category::kRead: return QStringLiteral("cards read");
    case Category::kChecked: return QStringLiteral("written cards read back and found as written");
    case Category::kCancelled: return QStringLiteral("cards cancelled");
    case Category::kFailed:
        return QStringLiteral("not done: refused or ended unknown, a check that found a difference, "
                              "a report not taken");
    }
    return {};
}

// Formats a coordinate with at most one decimal, with a point in any locale: 237.0 becomes "237"
// and 26.76 becomes "26.8". Only one decimal is ever printed, so ".0" can only be the end of the
// text.
QString number(double value) { return QString::number(std::round(value * 10) / 10, 'f', 1).remove(QStringLiteral(".0")); }

int total(const Counts& counts)
{
    int sum = 0;
    for (const int n : counts)
        sum += n;
    return sum;
}

// A scale of whole steps of 1, 2 or 5 times a power of ten, at most about
// five of them, reaching at least `most`.
void scale(int most, int& top, int& step)
{
    // Nothing to show still needs a scale: log10(0) has no finite value, and drawBars() divides by
    // top.
    if (most <= 0) {
        top = step = 1;
        return;
    }
    // For most = 37, raw is 7.4 and magnitude 1; 1, 2 and 5 fall short, so step becomes 10. For
    // most = 12, raw is 2.4 and step becomes 5.
    const double raw = most / 5.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    step = 1;
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * magnitude >= raw) {
            // Small counts give steps below one: for most = 1, raw is 0.2 and would round to 0. A
            // step of 0 would divide by zero below and keep the axis loop in drawBars() from
            // ending.
            step = std::max(1, static_cast<int>(std::lround(m * magnitude)));
            break;
        }
    }
    // Rounds up to a whole number of steps: 37 with step 10 gives 46 / 10 * 10 = 40 in whole
    // numbers.
    top = (most + step - 1) / step * step;
}

// Names every category, those at zero too, so all tooltips read alike.
QString countsText(const Counts& counts)
{
    QStringList parts;
    for (const Category c : kAllCategories)
        parts.append(QStringLiteral("%1 %2").arg(counts[static_cast<std::size_t>(c)]).arg(categoryName(c)));
    return parts.join(QStringLiteral(", "));
}

// What one bar shows. The attribute goes into the tag as it stands and must be well-formed
// already; label, sublabel and title are plain text that drawBars() escapes.
struct Bar {
    QString attribute;  // data-day="2026-12-14", data-hour="9"
    QString label;
    QString sublabel;
    QString title;
    Counts counts{};
};

// In units of the SVG's viewBox. The left margin holds the numbers of the y axis; 960 - 52 - 16 =
// 892 units remain for the bars.
constexpr double kWidth = 960;
constexpr double kLeft = 52;
constexpr double kRight = 16;

// One chart of stacked bars with its axes, its top at `top`.
// `labelWidth`: the room a label takes, so that labels never touch; `zeros`:
// whether an empty bar says 0 above it.
void drawBars(QString& out, const char* kind, const std::vector<Bar>& bars, double top, double height,
              double labelWidth, bool zeros)
{
    // In SVG y grows downwards, so the base line is at top + height and a count is subtracted from
    // it.
    const double plotWidth = kWidth - kLeft - kRight;
    const double base = top + height;
    // The highest whole stack decides the scale, not the largest single category, so that no bar
    // grows out of the chart.
    int most = 0;
    for (const Bar& bar : bars)
        most = std::max(most, total(bar.counts));
    int scaleTop = 1;
    int step = 1;
    scale(most, scaleTop, step);
    // Units of height for one entry: a chart 220 high with its scale up to 40 gives 5.5.
    const double perCount = height / scaleTop;

    out += QStringLiteral("<g class=\"chart %1\">\n").arg(QLatin1String(kind));
    out += QStringLiteral("<g class=\"axis y\">\n");
    // Ends exactly on scaleTop, which is a multiple of step. Zero gets its number but no grid
    // line, as the x axis is drawn there.
    for (int value = 0; value <= scaleTop; value += step) {
        const double y = base - value * perCount;
        if (value > 0)
            out += QStringLiteral("<line class=\"grid\" x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#dddddd\"/>\n")
                       .arg(number(kLeft), number(y), number(kWidth - kRight));
        // A text's y is its baseline; 4 units lower puts the digits about level with the line.
        out += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"end\" font-size=\"11\" fill=\"#444444\">%3</text>\n")
                   .arg(number(kLeft - 6), number(y + 4))
                   .arg(value);
    }
    out += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" stroke=\"#444444\"/>\n</g>\n")
               .arg(number(kLeft), number(top - 4), number(base));

    // A report without days has no bars, hence the guard against dividing by zero. With 31 days a
    // slot is 892 / 31 = 28.8 wide; labels 40 wide then stand under every second bar, as 40 / 28.8
    // rounds up to 2.
    const double slot = bars.empty() ? plotWidth : plotWidth / static_cast<double>(bars.size());
    // The cap keeps a report of one or two days from showing huge blocks. The 24 hours get slots
    // of 37.2 and bars of 26.8.
    const double barWidth = std::min(48.0, slot * 0.72);
    // Labels no closer than a date's width; the weekday under them only when
    // every bar has room for it.
    const qsizetype labelEvery = std::max<qsizetype>(1, static_cast<qsizetype>(std::ceil(labelWidth / slot)));
    // Holds for up to 29 bars: 892 / 29 is 30.8, while 892 / 30 is 29.7.
    const bool sublabels = slot >= 30;
    out += QStringLiteral("<g class=\"bars\">\n");
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const Bar& bar = bars[i];
        const double x = kLeft + slot * static_cast<double>(i) + (slot - barWidth) / 2;
        // The counts are repeated as data attributes, so a script or test can read them without
        // measuring rectangles. Category names become part of the attribute names here.
        out += QStringLiteral("<g class=\"bar\" %1").arg(bar.attribute);
        for (const Category c : kAllCategories)
            out += QStringLiteral(" data-%1=\"%2\"").arg(categoryName(c)).arg(bar.counts[static_cast<std::size_t>(c)]);
        out += QStringLiteral(">\n<title>%1</title>\n").arg(escaped(bar.title));
        // The empty slot shows a day without entries as a day, not a gap.
        out += QStringLiteral("<rect class=\"slot\" x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#f2f2f2\"/>\n")
                   .arg(number(x), number(top), number(barWidth), number(height));
        // Stacks from the base upwards. A rectangle's y is its upper edge, so y moves before each
        // one is drawn: with 5.5 units per entry and the base at 292, 4 issued start at 270 and 1
        // failed above them at 264.5. After the loop y is the top of the stack, where the numbers
        // go.
        double y = base;
        for (const Category c : kAllCategories) {
            const int n = bar.counts[static_cast<std::size_t>(c)];
            if (n == 0)
                continue;
            y -= n * perCount;
            out += QStringLiteral("<rect class=\"%1\" x=\"%2\" y=\"%3\" width=\"%4\" height=\"%5\" fill=\"%6\"/>\n")
                       .arg(categoryName(c), number(x), number(y), number(barWidth), number(n * perCount),
                            QLatin1String(colour(c)));
        }
        // Below 16 units a slot is too narrow for a number, which happens from 56 bars on. An
        // empty bar leaves y at the base, so its 0 sits just above the axis. The failed count
        // below is placed 12 units higher than this one, to keep the two apart.
        if (slot >= 16 && (zeros || total(bar.counts) > 0))
            out += QStringLiteral("<text class=\"total\" x=\"%1\" y=\"%2\" text-anchor=\"middle\" font-size=\"10\" "
                                  "fill=\"%3\">%4</text>\n")
                       .arg(number(x + barWidth / 2), number(y - 4),
                            total(bar.counts) == 0 ? QStringLiteral("#999999") : QStringLiteral("#222222"))
                       .arg(total(bar.counts));
        // A few failures are a thin cap on a tall bar: said in words too.
        if (const int failed = bar.counts[static_cast<std::size_t>(Category::kFailed)]; zeros && failed > 0 && slot >= 30)
            out += QStringLiteral("<text class=\"failed-count\" x=\"%1\" y=\"%2\" text-anchor=\"middle\" "
                                  "font-size=\"10\" font-weight=\"bold\" fill=\"%3\">%4 failed</text>\n")
                       .arg(number(x + barWidth / 2), number(y - 16), QLatin1String(colour(Category::kFailed)))
                       .arg(failed);
        out += QStringLiteral("</g>\n");
    }
    // Drawn after the bars because later shapes cover earlier ones in SVG, and the axis line
    // should stay visible along their feet.
    out += QStringLiteral("</g>\n<g class=\"axis x\">\n");
    out += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#444444\"/>\n")
               .arg(number(kLeft), number(base), number(kWidth - kRight));
    for (std::size_t i = 0; i < bars.size(); ++i) {
        // Counts from the first bar, which therefore always has its label.
        if (static_cast<qsizetype>(i) % labelEvery != 0)
            continue;
        // The middle of the slot is also the middle of the bar, which was centred in it.
        const double middle = kLeft + slot * (static_cast<double>(i) + 0.5);
        out += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\" font-size=\"11\" fill=\"#222222\">%3</text>\n")
                   .arg(number(middle), number(base + 15), escaped(bars[i].label));
        if (sublabels && !bars[i].sublabel.isEmpty())
            out += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\" font-size=\"10\" fill=\"#777777\">%3</text>\n")
                       .arg(number(middle), number(base + 28), escaped(bars[i].sublabel));
    }
    out += QStringLiteral("</g>\n</g>\n");
}

// Rests on the range set by setRange(), not on the days seen, so it names the days asked for even
// when some have no entries.
QString rangeText(const Report& report)
{
    if (report.dayCount() == 0)
        return QStringLiteral("no entries");
    const QString first = report.first().toString(Qt::ISODate);
    if (report.dayCount() == 1)
        return first;
    return QStringLiteral("%1 to %2").arg(first, report.last().toString(Qt::ISODate));
}

// Adds the offset from UTC, so the time can be read elsewhere. The sign is taken off first, as
// dividing a negative offset would put a minus into both parts: -12600 seconds are 210 minutes and
// give "-03:30".
QString shown(const QDateTime& time)
{
    const int offset = time.offsetFromUtc();
    const QChar sign = offset < 0 ? QLatin1Char('-') : QLatin1Char('+');
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
        QStringLiteral(" %1%2:%3").arg(sign).arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// These words serve as visible text, as CSS classes and as the ends of data attributes, so each
// must stay a single plain word valid in all three places.
QString categoryName(Category category)
{
    switch (category) {
    case Category::kIssued: return QStringLiteral("issued");
    case Category::kRead: return QStringLiteral("read");
    case Category::kChecked: return QStringLiteral("checked");
    case Category::kCancelled: return QStringLiteral("cancelled");
    case Category::kFailed: return QStringLiteral("failed");
    }
    return {};
}

// For the four card operations anything but "ok" is a failure, a missing outcome included, so an
// unfamiliar outcome shows up among the failures and does not vanish.
std::optional<Category> categoryOf(const QString& operation, const QString& outcome)
{
    const bool ok = outcome == QLatin1String("ok");
    if (operation == QLatin1String("write"))
        return ok ? Category::kIssued : Category::kFailed;
    if (operation == QLatin1String("read"))
        return ok ? Category::kRead : Category::kFailed;
    if (operation == QLatin1String("check"))
        return ok ? Category::kChecked : Category::kFailed;
    if (operation == QLatin1String("cancel"))
        return ok ? Category::kCancelled : Category::kFailed;
    // A report delivered, or kept to be sent again, is no card operation of
    // its own; one that failed or that the PMS refused for good is a failure.
    if (isReportLine(operation) && (outcome == QLatin1String("failed") || outcome == QLatin1String("refused")))
        return Category::kFailed;
    // Covers both a report that went well or waits and an operation not known here; add() tells
    // the two apart.
    return std::nullopt;
}

// Takes one entry into all the tallies. An entry without a readable day and hour is only counted
// as untimed, since it has no bar to go to.
void Report::add(const QJsonObject& entry)
{
    const QString time = entry.value(key(kTimeKey)).toString();
    const QDate date = QDate::fromString(time.left(10), QStringLiteral("yyyy-MM-dd"));
    bool isHour = false;
    // The hour is taken as written, at positions 11 and 12 of "2026-12-15T10:45:16", and not
    // converted to the reader's time zone.
    const int hour = time.mid(11, 2).toInt(&isHour);
    // The length is tested before at(10), which must not be called beyond the end of the text.
    if (!date.isValid() || time.size() < 13 || time.at(10) != QLatin1Char('T') || !isHour || hour < 0 || hour > 23) {
        ++untimed_;
        return;
    }
    // The days seen widen before the category is known, so a day with nothing but uncounted
    // entries still belongs to an open range.
    if (!seenFirst_.isValid() || date < seenFirst_)
        seenFirst_ = date;
    if (!seenLast_.isValid() || date > seenLast_)
        seenLast_ = date;

    const QString operation = entry.value(key(kOperationKey)).toString();
    const QString outcome = entry.value(key(kOutcomeKey)).toString();
    // Counted for the notes of the page only; these outcomes have no category and so reach no bar.
    if (isReportLine(operation)) {
        if (outcome == QLatin1String("ok"))
            ++reportsDelivered_;
        else if (outcome == QLatin1String("queued"))
            ++reportsKept_;
    }
    const std::optional<Category> category = categoryOf(operation, outcome);
    if (!category) {
        // A report line is not an unknown operation, so it stays out of the number the notes give
        // for those.
        if (!isReportLine(operation))
            ++uncounted_;
        return;
    }
    const auto c = static_cast<std::size_t>(*category);
    // The three tallies must rise together: the chart shows days and hours, the legend the totals,
    // and they should agree.
    ++days_[date][c];
    ++hours_[static_cast<std::size_t>(hour)][c];
    ++totals_[c];
    // The whole entry is kept because the table of failures shows its other fields. The list thus
    // always has as many entries as the failed total.
    if (*category == Category::kFailed)
        failures_.push_back(entry);
}

// Call it after the last add(): an empty bound becomes the first or last day seen.
void Report::setRange(const QString& from, const QString& to)
{
    first_ = from.isEmpty() ? seenFirst_ : QDate::fromString(from, QStringLiteral("yyyy-MM-dd"));
    last_ = to.isEmpty() ? seenLast_ : QDate::fromString(to, QStringLiteral("yyyy-MM-dd"));
    // An open bound stays invalid when no entry was seen, and then takes the other one: --from
    // 2026-12-20 without later entries gives that single day. With both open and nothing seen,
    // both stay invalid and the chart has no days.
    if (!first_.isValid())
        first_ = last_;
    if (!last_.isValid() || last_ < first_)
        last_ = first_;
}

// Looks the day up without adding it; a day without counted entries has no record and gives zeros.
Counts Report::day(QDate date) const
{
    const auto found = days_.find(date);
    return found == days_.end() ? Counts{} : found->second;
}

// Makes text fit for HTML and for the stricter XML of a standalone SVG, as element content and
// inside quoted attributes alike.
QString escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A character beyond the basic plane is two units in a QString. They are copied as a pair,
        // or the next test would take each half for a broken one.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        // XML allows neither a lone surrogate nor these two code points, and a single one would
        // make a viewer reject the whole SVG. The replacement character shows that something stood
        // there.
        if (c.isSurrogate() || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF) {
            out += QChar(0xFFFD);
            continue;
        }
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default:
            // XML 1.0 forbids most control characters even when written as references. Tabs and
            // line ends become blanks too, which keeps the text on one line.
            if (c.category() == QChar::Other_Control)
                out += QLatin1Char(' ');
            else if (c.category() == QChar::Other_Format || c.category() == QChar::Separator_Line
                     || c.category() == QChar::Separator_Paragraph)
                // A bidi control would reorder the cell for the reader: shown
                // as the terminal shows it (\u202e), other format characters
                // kept.
                out += QString::fromStdString(kd::text::printable(QString(c).toStdString()));
            else
                out += c;
        }
    }
    return out;
}

// Draws both charts on one fixed canvas: the legend at 38 to 50, the days from 72 to 292 with
// labels down to 320, the hours from 380 to 530 with labels at 545. Whoever moves one part has to
// move those below it and kHeight.
QString chartSvg(const Report& report, bool standalone)
{
    constexpr double kHeight = 560;
    QString out;
    // The declaration may only stand at the very start of an XML file, so it has no place in a
    // chart set into the HTML page.
    if (standalone)
        out += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    out += QStringLiteral("<svg");
    // The namespace is XML's name for SVG, never fetched; HTML knows an
    // inline <svg> without it.
    if (standalone)
        out += QStringLiteral(" xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\"")
                   .arg(number(kWidth), number(kHeight));
    out += QStringLiteral(" viewBox=\"0 0 %1 %2\" role=\"img\" class=\"journal-chart\" font-family=\"DejaVu Sans, "
                          "Noto Sans, Arial, WenQuanYi Micro Hei, Microsoft YaHei, sans-serif\">\n")
               .arg(number(kWidth), number(kHeight));
    // Escaped only where it is used, since the scope holds the room and door from the command
    // line.
    QString heading = QStringLiteral("Card operations per day, %1").arg(rangeText(report));
    if (!report.scope.isEmpty())
        heading += QStringLiteral(" — ") + report.scope;
    out += QStringLiteral("<title>%1</title>\n").arg(escaped(heading));
    // An SVG has no background of its own; without this a dark viewer would show dark text on
    // dark.
    out += QStringLiteral("<rect width=\"%1\" height=\"%2\" fill=\"#ffffff\"/>\n").arg(number(kWidth), number(kHeight));
    out += QStringLiteral("<text class=\"heading\" x=\"%1\" y=\"24\" font-size=\"16\" font-weight=\"bold\" "
                          "fill=\"#111111\">%2</text>\n")
               .arg(number(kLeft), escaped(heading));

    out += QStringLiteral("<g class=\"legend\">\n");
    // Text cannot be measured here, so the next entry is placed by an estimate of 7.5 units per
    // character: "issued (12)" has 11, so x moves on by 17 + 82.5 + 22 = 121.5.
    double x = kLeft;
    for (const Category c : kAllCategories) {
        const QString label = QStringLiteral("%1 (%2)").arg(categoryName(c)).arg(report.totals()[static_cast<std::size_t>(c)]);
        out += QStringLiteral("<rect x=\"%1\" y=\"38\" width=\"12\" height=\"12\" fill=\"%2\"/>\n")
                   .arg(number(x), QLatin1String(colour(c)));
        out += QStringLiteral("<text x=\"%1\" y=\"48\" font-size=\"12\" fill=\"#222222\">%2</text>\n")
                   .arg(number(x + 17), escaped(label));
        x += 17 + 7.5 * label.size() + 22;
    }
    out += QStringLiteral("</g>\n");

    std::vector<Bar> days;
    // Steps through the calendar and not through the recorded days, so a day without entries gets
    // its empty bar. An invalid first day, when there is no range, ends the loop at once.
    for (QDate d = report.first(); d.isValid() && d <= report.last(); d = d.addDays(1)) {
        const Counts counts = report.day(d);
        const QString date = d.toString(Qt::ISODate);
        days.push_back({QStringLiteral("data-day=\"%1\"").arg(date), d.toString(QStringLiteral("MM-dd")),
                        QLocale::c().dayName(d.dayOfWeek(), QLocale::ShortFormat),
                        QStringLiteral("%1 %2: %3").arg(QLocale::c().dayName(d.dayOfWeek(), QLocale::ShortFormat), date,
                                                        countsText(counts)),
                        counts});
    }
    drawBars(out, "days", days, 72, 220, 40, true);

    out += QStringLiteral("<text class=\"heading\" x=\"%1\" y=\"358\" font-size=\"14\" font-weight=\"bold\" "
                          "fill=\"#111111\">Per hour of the day, all days together (desk time)</text>\n")
               .arg(number(kLeft));
    std::vector<Bar> hours;
    for (int h = 0; h < 24; ++h) {
        // The index is the hour itself; add() has let in only 0 to 23.
        const Counts& counts = report.hours()[static_cast<std::size_t>(h)];
        const QString label = QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0'));
        hours.push_back({QStringLiteral("data-hour=\"%1\"").arg(h), label, {},
                         QStringLiteral("%1:00–%1:59: %2").arg(label, countsText(counts)), counts});
    }
    // A label width of 22 is less than the slot of 37.2, so each hour is labelled. Zeros are left
    // out, as many hours of the night may be empty.
    drawBars(out, "hours", hours, 380, 150, 22, false);
    out += QStringLiteral("</svg>\n");
    return out;
}

// Style and chart are written into the page itself, so the one file can be mailed, archived or
// printed without others beside it.
QString reportHtml(const Report& report)
{
    // Plain text until it is escaped below, for example "2026-12-01 to 2026-12-07 (7 days) · room
    // 101".
    QString scope = rangeText(report);
    if (report.dayCount() > 1)
        scope += QStringLiteral(" (%1 days)").arg(report.dayCount());
    scope += QStringLiteral(" · ") + (report.scope.isEmpty() ? QStringLiteral("every room and door") : report.scope);

    QString out = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n");
    out += QStringLiteral("<title>Card operations, %1</title>\n").arg(escaped(rangeText(report)));
    // Appended without arg(), so the percent signs of the CSS are left alone. The table head is
    // declared a header group so that browsers repeat it on each printed page.
    out += QStringLiteral(
        "<style>\n"
        "@page { size: A4; margin: 14mm 12mm; }\n"
        "body { font-family: 'DejaVu Sans', 'Noto Sans', Arial, 'WenQuanYi Micro Hei', 'Microsoft YaHei', sans-serif;\n"
        "  color: #111; background: #fff; margin: 24px auto; max-width: 1000px; padding: 0 16px; font-size: 14px; }\n"
        "h1 { font-size: 22px; margin: 0 0 4px; }\n"
        "h2 { font-size: 16px; margin: 24px 0 8px; border-bottom: 1px solid #ccc; padding-bottom: 4px; }\n"
        "p.scope { margin: 0; color: #333; }\n"
        "p.source { margin: 2px 0 16px; color: #666; font-size: 12px; }\n"
        ".totals { display: flex; gap: 10px; flex-wrap: wrap; margin-bottom: 12px; }\n"
        ".total { flex: 1 1 150px; border: 1px solid #ddd; border-top: 5px solid var(--c); padding: 8px 10px; }\n"
        ".total .n { font-size: 24px; font-weight: bold; }\n"
        ".total .name { font-weight: bold; }\n"
        ".total .what { font-size: 11px; color: #555; margin-top: 2px; }\n"
        "figure { margin: 0; break-inside: avoid; }\n"
        "svg.journal-chart { width: 100%; height: auto; display: block; }\n"
        "table.failures { border-collapse: collapse; width: 100%; font-size: 12px; }\n"
        "table.failures th, table.failures td { border: 1px solid #ccc; padding: 3px 6px; text-align: left;\n"
        "  vertical-align: top; }\n"
        "table.failures th { background: #f2f2f2; }\n"
        "table.failures td.num { text-align: right; font-variant-numeric: tabular-nums; }\n"
        "table.failures td.detail { overflow-wrap: anywhere; min-width: 8em; }\n"
        ".wide { overflow-x: auto; }\n"
        "table.failures tbody tr:nth-child(even) { background: #fafafa; }\n"
        "thead { display: table-header-group; }\n"
        "tr { break-inside: avoid; }\n"
        ".notes { font-size: 12px; color: #333; }\n"
        "@media print { body { margin: 0; max-width: none; padding: 0; font-size: 11px; }\n"
        "  table.failures { font-size: 9px; } .total .n { font-size: 18px; } .wide { overflow: visible; } }\n"
        "</style>\n</head>\n<body>\n");
    out += QStringLiteral("<header>\n<h1>Card operations</h1>\n<p class=\"scope\">%1</p>\n").arg(escaped(scope));
    // Both values go into one arg() call: in a chain, a folder name holding "%2" would be taken
    // for the next place to fill.
    out += QStringLiteral("<p class=\"source\">Journal %1 · made %2 by keydesk-journal</p>\n</header>\n")
               .arg(escaped(report.folder), escaped(shown(report.made)));

    out += QStringLiteral("<section class=\"totals\">\n");
    // The colour is passed to the style sheet as the variable --c, which draws the upper border,
    // so the boxes serve as a legend to the chart.
    for (const Category c : kAllCategories)
        out += QStringLiteral("<div class=\"total %1\" style=\"--c: %2\"><div class=\"n\">%3</div>"
                              "<div class=\"name\">%1</div><div class=\"what\">%4</div></div>\n")
                   .arg(categoryName(c), QLatin1String(colour(c)))
                   .arg(report.totals()[static_cast<std::size_t>(c)])
                   .arg(escaped(what(c)));
    out += QStringLiteral("</section>\n<figure>\n");
    out += chartSvg(report, false);
    out += QStringLiteral("</figure>\n");

    out += QStringLiteral("<section>\n<h2>Failures (%1)</h2>\n").arg(report.failures().size());
    if (report.failures().empty()) {
        out += QStringLiteral("<p>None.</p>\n");
    } else {
        // The columns must keep the order of the headings below. Check-in and check-out, which the
        // terminal table has, are not among them.
        static const char* const keys[] = {kTimeKey, kProgramKey, kOperationKey, kOutcomeKey, kRoomKey, kDoorKey,
                                            kCardNoKey, kCodeKey, kPmsStatusKey, kDetailKey};
        out += QStringLiteral(
            "<div class=\"wide\">\n<table class=\"failures\">\n<thead><tr><th>time</th><th>program</th><th>operation</th><th>outcome</th>"
            "<th>room</th><th>door</th><th>card</th><th>code</th><th>PMS</th><th>detail</th></tr></thead>\n<tbody>\n");
        for (const QJsonObject& entry : report.failures()) {
            out += QStringLiteral("<tr>");
            for (const char* k : keys) {
                QString text = cell(entry, k);
                QString kind;
                // Compares pointers, not texts. That works because the array holds these very
                // constants; a key written into it as a new literal might not be recognised.
                if (k == kTimeKey) {
                    text = shortTime(text);
                    kind = QStringLiteral(" class=\"time\"");
                } else if (k == kCodeKey || k == kPmsStatusKey) {
                    kind = QStringLiteral(" class=\"num\"");
                } else if (k == kDetailKey) {
                    kind = QStringLiteral(" class=\"detail\"");
                }
                // kind is markup made above and brings its own leading blank, so only the text is
                // escaped.
                out += QStringLiteral("<td%1>%2</td>").arg(kind, escaped(text));
            }
            out += QStringLiteral("</tr>\n");
        }
        out += QStringLiteral("</tbody>\n</table>\n</div>\n");
    }
    out += QStringLiteral("</section>\n");

    // Notes are gathered as plain text and escaped together at the end, so none of them may
    // contain markup.
    QStringList notes;
    notes.append(QStringLiteral("Reports to the PMS: %1 delivered, %2 kept to be sent again. Neither is counted above "
                                "(the card was, when it was written); a report that failed or that the PMS refused "
                                "is counted as failed.")
                     .arg(report.reportsDelivered_)
                     .arg(report.reportsKept_));
    if (report.uncounted_ > 0)
        notes.append(QStringLiteral("%1 entries of other operations are not counted.").arg(report.uncounted_));
    if (report.untimed_ > 0)
        notes.append(QStringLiteral("%1 entries without a readable time are left out.").arg(report.untimed_));
    if (report.unread > 0)
        notes.append(report.unread == 1 ? QStringLiteral("1 line could not be read.")
                                        : QStringLiteral("%1 lines could not be read.").arg(report.unread));
    // A page that lacks whole files must say so itself, as its later readers do not see what the
    // program printed.
    for (const Refused& refused : report.refused)
        notes.append(QStringLiteral("Not read: %1 (%2).").arg(refused.file, refused.why));
    out += QStringLiteral("<section class=\"notes\">\n<h2>Notes</h2>\n");
    for (const QString& note : notes)
        out += QStringLiteral("<p>%1</p>\n").arg(escaped(note));
    out += QStringLiteral("</section>\n</body>\n</html>\n");
    return out;
}

// Replaces the file as a whole through platform::replaceFile() and gives an error instead of a
// partial success; the caller prints its message.
Status writeReport(const QString& file, const QByteArray& text)
{
    // The name in the bytes the file system uses, shared by the check, the mode and the
    // replacement so that all three mean the same file.
    const QByteArray name = QFile::encodeName(file);
    // The replace renames over the name, so a link would be replaced, not
    // followed; a link, a folder or a FIFO there is still not what the
    // administrator meant to overwrite.
    if (struct stat info {}; ::lstat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode))
        return Error{kNotAFile, "not a regular file"};
    // A replaced report keeps the old one's mode (an administrator who made
    // it 0600 meant it); a new one is 0640: the auditors' group may read it.
    const unsigned mode = platform::regularFileMode(name.toStdString()).value_or(kNewReportMode);
    // The mode is put on the temporary file through this hook, not on the finished report
    // afterwards.
    platform::ReplaceOptions options;
    options.prepare = [mode](const platform::File& temp) { return platform::setFileMode(temp, mode); };
    const platform::ReplaceOutcome replaced = platform::replaceFile(
        name.toStdString(), std::string_view(text.constData(), static_cast<std::size_t>(text.size())), options);
    // The error number is turned into the system's own text, such as "Permission denied".
    if (!replaced)
        return Error{kNotWritten, std::generic_category().message(replaced.error)};
    return {};
}

} // namespace kd::journal
