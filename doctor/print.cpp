/*
 * Turns the checks' rows into the printed table and the exit status. The table takes two passes:
 * cells are first made printable and measured, then padded, since a column's width is known only
 * once its last row is seen. The summary and the exit status each read the same rows separately
 * and must agree: 0 goes with "all ready".
 */
#include "doctor/print.h"

#include "core/text/printable.h"
#include "core/text/text.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <array>

namespace kd::doctor {

namespace {

// Counts terminal columns, not bytes: a UTF-8 "é" is two bytes but one column, so size() would
// misalign the padding.
int width(const std::string& text) { return kd::text::terminalColumns(QString::fromStdString(text)); }

// Every cell may hold what a clerk wrote (hotel.ini, the site file, a path):
// written out so that it can neither move the cursor nor reorder the line,
// and on one line, as a message spanning lines would break the table.
std::string cellText(const std::string& text) { return kd::text::printable(text); }

} // namespace

std::string stateName(State state)
{
    switch (state) {
    case State::Ready: return "ready";
    case State::Warning: return "warning";
    case State::Fault: return "fault";
    case State::Skipped: return "skipped";
    }
    return {};
}

std::string table(const Rows& rows)
{
    // The heading is measured like a row, so "state" keeps its column at least 5 wide.
    std::vector<std::array<std::string, 4>> lines{{"item", "state", "detail", "what to do"}};
    for (const Row& row : rows)
        lines.push_back({cellText(row.item), stateName(row.state), cellText(row.detail), cellText(row.fix)});
    std::array<int, 4> widths{};
    for (const auto& line : lines)
        for (std::size_t i = 0; i < line.size(); ++i)
            widths[i] = std::max(widths[i], width(line[i]));
    std::string out;
    for (const auto& line : lines) {
        std::string text;
        for (std::size_t i = 0; i < line.size(); ++i) {
            text += line[i];
            // With "warning" the widest state (7), "ready" gets 7 - 5 + 2 = 4 spaces; the last
            // column needs none.
            if (i + 1 < line.size())
                text += std::string(static_cast<std::size_t>(widths[i] - width(line[i]) + 2), ' ');
        }
        // An empty fix leaves padding at the line's end. If nothing but spaces were left, npos + 1
        // wraps to 0 and clears the line.
        text.erase(text.find_last_not_of(' ') + 1);
        out += text + "\n";
    }
    const auto count = [&rows](State state) {
        return std::count_if(rows.begin(), rows.end(), [state](const Row& r) { return r.state == state; });
    };
    const long faults = count(State::Fault);
    const long warnings = count(State::Warning);
    // Skipped rows count as neither, so no rows at all also reads "all ready".
    if (faults == 0 && warnings == 0)
        out += "\nall ready\n";
    else
        out += "\n" + std::to_string(faults) + (faults == 1 ? " fault, " : " faults, ") + std::to_string(warnings)
               + (warnings == 1 ? " warning" : " warnings") + ": not ready\n";
    return out;
}

int exitStatus(const Rows& rows)
{
    return std::all_of(rows.begin(), rows.end(),
                       [](const Row& r) { return r.state == State::Ready || r.state == State::Skipped; })
               ? 0
               : 1;
}

} // namespace kd::doctor
