// The site file's lines as the programs and the launcher read them: one
// reader for both (core/site/site_file.h), the Qt one over it.

#include "core/site/site.h"
#include "core/site/site_file.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

using Values = std::map<std::string, std::string>;

struct LinesCase {
    const char* name;
    const char* text;
    Values values;
};

void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }

class SiteFileLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(SiteFileLines, AreReadAsKeyAndValue)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "keydesk.conf";
    std::ofstream(file, std::ios::binary) << GetParam().text;

    const auto read = kd::site::readSiteFile(file);
    EXPECT_EQ(Values(read.begin(), read.end()), GetParam().values);

    // The Qt reader the modules use says the same.
    Values qt;
    const QHash<QString, QString> qtValues = kd::site::valuesIn(QString::fromStdString(file.string()));
    for (auto it = qtValues.cbegin(); it != qtValues.cend(); ++it)
        qt.emplace(it.key().toStdString(), it.value().toStdString());
    EXPECT_EQ(qt, GetParam().values);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SiteFileLines,
    ::testing::Values(
        LinesCase{"empty", "", {}},
        LinesCase{"one key", "desk_dir = /srv/desk1\n", {{"desk_dir", "/srv/desk1"}}},
        LinesCase{"blanks and CRLF", "  \tdesk_dir\t=  /srv/desk 1 \r\n", {{"desk_dir", "/srv/desk 1"}}},
        LinesCase{"key names in any case", "DESK_Dir=/a\n", {{"desk_dir", "/a"}}},
        LinesCase{"the last line wins", "desk_dir = /a\nDesk_Dir = /b\n", {{"desk_dir", "/b"}}},
        LinesCase{"comments", "# desk_dir = /a\n  ; desk_dir = /b\n", {}},
        LinesCase{"a comment after a value is the value", "journal = no # quiet\n", {{"journal", "no # quiet"}}},
        LinesCase{"no equals sign", "desk_dir /a\n", {}},
        LinesCase{"an empty value", "desk_dir =\n", {{"desk_dir", ""}}},
        LinesCase{"an equals sign in the value", "pms_base_url = https://h/?a=b\n", {{"pms_base_url", "https://h/?a=b"}}},
        LinesCase{"no line end at the end", "state_dir=s", {{"state_dir", "s"}}},
        LinesCase{"UTF-8 kept", "desk_dir = /srv/前台\n", {{"desk_dir", "/srv/前台"}}}),
    [](const auto& p) {
        std::string name = p.param.name;
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(SiteFiles, BesideTheProgramThenEtc)
{
    const auto files = kd::site::siteFilesFor("/usr/lib/keydesk");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], std::filesystem::path("/usr/lib/keydesk/keydesk.conf"));
    EXPECT_EQ(files[1], std::filesystem::path("/etc/keydesk/keydesk.conf"));
}

struct FirstCase {
    const char* name;
    bool firstIsFile;   // else a folder by that name
    bool firstIsLink;   // a link to a regular file
    int expected;       // index of the file taken; -1: none
};

class FirstExisting : public ::testing::TestWithParam<FirstCase> {};

TEST_P(FirstExisting, TakesTheFirstRegularFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path root = dir.path().toStdString();
    const std::filesystem::path first = root / "a.conf";
    const std::filesystem::path second = root / "b.conf";
    const std::filesystem::path missing = root / "missing.conf";
    std::ofstream(root / "target.conf") << "x = 1\n";
    if (GetParam().firstIsLink)
        std::filesystem::create_symlink(root / "target.conf", first);
    else if (GetParam().firstIsFile)
        std::ofstream(first) << "x = 1\n";
    else
        std::filesystem::create_directory(first);
    const std::vector<std::filesystem::path> files{missing, first, second};
    const std::filesystem::path taken = kd::site::firstExisting(files);
    EXPECT_EQ(taken, GetParam().expected < 0 ? std::filesystem::path() : files[GetParam().expected]);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstExisting,
                         ::testing::Values(FirstCase{"file", true, false, 1}, FirstCase{"link", false, true, 1},
                                           FirstCase{"folder", false, false, -1}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
