/*
 * Finds the site file and parses it into a map. siteFilesFor() gives the candidates in order,
 * firstExisting() picks one, and readSiteFile() takes its text apart line by line. A file that is
 * not found or cannot be read comes out as an empty path or an empty map, not as an error.
 */
#include "core/site/site_file.h"

#include "core/platform/file.h"

#include <string_view>
#include <system_error>

namespace kd::site {

namespace {

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view blanks = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(blanks);
    // Text of blanks alone must leave here, since substr() throws when its start is npos.
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

} // namespace

std::vector<std::filesystem::path> siteFilesFor(const std::filesystem::path& programFolder)
{
    return {programFolder / "keydesk.conf", "/etc/keydesk/keydesk.conf"};
}

std::filesystem::path firstExisting(const std::vector<std::filesystem::path>& files)
{
    for (const std::filesystem::path& file : files) {
        // The error_code form does not throw, so a path that cannot be examined counts as absent
        // and the next one is tried.
        std::error_code error;
        if (std::filesystem::is_regular_file(file, error))
            return file;
    }
    return {};
}

std::unordered_map<std::string, std::string> readSiteFile(const std::filesystem::path& file)
{
    std::unordered_map<std::string, std::string> values;
    if (file.empty())
        return values;
    // Never waits on a FIFO under its name, nor reads without bound.
    const Result<std::string> text = platform::readSmallFile(file, kMaxSiteFileBytes);
    if (!text)
        return values;
    for (std::string_view rest = *text; !rest.empty();) {
        const std::size_t lf = rest.find('\n');
        const std::string_view line = trimmed(rest.substr(0, lf));
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        // The first "=" splits the line, so "a = b=c" stores "b=c" under "a"; a "#" further along
        // the line belongs to the value.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        // The last line for a key wins, as an administrator appending a line expects.
        values.insert_or_assign(lowered(trimmed(line.substr(0, eq))), std::string(trimmed(line.substr(eq + 1))));
    }
    return values;
}

} // namespace kd::site
