#pragma once
// The site file keydesk.conf without Qt: where it is looked for and how its
// lines are read. kd::site (site.h) reads it through these, and so does the
// launcher, which runs before every module and must start fast.

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace kd::site {

// The site files a program in `programFolder` reads, in order: keydesk.conf
// beside it, then /etc/keydesk/keydesk.conf.
std::vector<std::filesystem::path> siteFilesFor(const std::filesystem::path& programFolder);

// The first of `files` that is a regular file (a link is followed), or empty.
std::filesystem::path firstExisting(const std::vector<std::filesystem::path>& files);

// The most a site file may hold: it has a dozen short keys.
inline constexpr std::uint64_t kMaxSiteFileBytes = 1u << 20;

// Every key of `file` (ASCII lower case) with its value, both UTF-8 and
// without the blanks around them; for a key given twice the last line wins.
// Empty when the file is missing or cannot be read, is no regular file (it
// is never waited on) or holds more than kMaxSiteFileBytes.
std::unordered_map<std::string, std::string> readSiteFile(const std::filesystem::path& file);

} // namespace kd::site
