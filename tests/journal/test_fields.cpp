// The journal's names on disk, written once in core/journal/fields.h: what
// the journal writes must be what its reader looks for.

#include "core/journal/fields.h"
#include "core/journal/journal.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace {

using kd::journal::Entry;

TEST(JournalFields, ALineHasTheKeysInTheirOrder)
{
    // Each of the twelve values is filled in, so a key absent from the line can't be put down to
    // an empty field.
    const Entry every{"lock", "write", "ok", "8101", "0012030001", "2026-12-15 14:00:00", "2026-12-17 12:00:00",
                      "123", 0, 200, "r1", "why"};
    const std::string line = kd::journal::formatLine(every, std::chrono::system_clock::now());
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line));
    ASSERT_TRUE(document.isObject()) << line;
    std::size_t at = 0;
    // QJsonObject sorts its keys: the order is read off the line itself.
    for (const char* key : kd::journal::kKeys) {
        // Each search starts where the last key was found, so a key that stands too early is not
        // found and fails. The quotes and colon keep a value such as "lock" from passing for a
        // key. After a miss the position stays, and the remaining keys are still checked.
        const std::size_t found = line.find("\"" + std::string(key) + "\":", at);
        EXPECT_NE(found, std::string::npos) << key << " in " << line;
        at = found == std::string::npos ? at : found;
    }
    // The loop finds missing or misplaced keys; the count catches one the journal writes but kKeys
    // lacks.
    EXPECT_EQ(document.object().size(), static_cast<qsizetype>(kd::journal::kKeys.size())) << line;
}

TEST(JournalFields, TheFilesAreNamedAsTheReaderLooksForThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Limits this small make the second append rotate: the first entry ends up under number 1 and
    // the second in a new current file.
    kd::journal::Journal journal(dir.path().toStdString(), kd::journal::Rotation{1, 2});
    EXPECT_EQ(journal.file().filename().string(), kd::journal::kFileName);
    Entry entry;
    entry.program = "lock";
    ASSERT_TRUE(journal.append(entry));
    ASSERT_TRUE(journal.append(entry));
    // The whole listing is compared, so a stray file fails as well. The expected names must stand
    // in sorted order.
    const QStringList names = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    const QStringList expected{QString::fromStdString(kd::journal::rotatedFileName(1)),
                               QString::fromUtf8(kd::journal::kFileName),
                               QString::fromUtf8(kd::journal::kLockFileName)};
    EXPECT_EQ(names, expected);
}

// No number means the name is not that of a rotated file.
struct RotatedCase {
    const char* name;
    std::optional<int> number;
};

void PrintTo(const RotatedCase& c, std::ostream* os) { *os << c.name; }

class RotatedName : public ::testing::TestWithParam<RotatedCase> {};

TEST_P(RotatedName, IsReadBackOnlyWhenExact)
{
    EXPECT_EQ(kd::journal::rotatedNumber(GetParam().name), GetParam().number);
}

// Names such as journal.01.jsonl and journal.+1.jsonl hold a 1 for a lenient number parser, but
// are not the exact spelling for file 1. 99999999999 is beyond a 32-bit int and must give nothing
// rather than a wrapped number.
INSTANTIATE_TEST_SUITE_P(
    Names, RotatedName,
    ::testing::Values(RotatedCase{"journal.1.jsonl", 1}, RotatedCase{"journal.12.jsonl", 12},
                      RotatedCase{"journal.jsonl", std::nullopt}, RotatedCase{"journal..jsonl", std::nullopt},
                      RotatedCase{"journal.01.jsonl", std::nullopt}, RotatedCase{"journal.0.jsonl", std::nullopt},
                      RotatedCase{"journal.-1.jsonl", std::nullopt}, RotatedCase{"journal.+1.jsonl", std::nullopt},
                      RotatedCase{"journal.1a.jsonl", std::nullopt}, RotatedCase{"journal.1.jsonl.bad", std::nullopt},
                      RotatedCase{"Journal.1.jsonl", std::nullopt},
                      RotatedCase{"journal.99999999999.jsonl", std::nullopt}),
    [](const auto& p) {
        // GoogleTest wants unique names of letters, digits and underscores. journal.-1.jsonl and
        // journal.+1.jsonl both become journal__1_jsonl, so the index is added to tell them apart.
        std::string name = p.param.name;
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name + "_" + std::to_string(p.index);
    });

} // namespace
