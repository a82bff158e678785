// What the journalling wrappers write for each call: over job-level fakes,
// one test an encoder and one table for the reports. Every call still
// reaches the library or PMS unchanged.
#include "core/journal/journalled.h"
#include "core/text/text.h"
#include "tests/fakes/fakes.h"
#include "tests/torvane/torvane_fakes.h"

#include <gtest/gtest.h>

#include <functional>

using kd::fakes::FakeGuestCardEncoder;
using kd::fakes::Scripted;
using kd::journal::Entry;

namespace {

// Keeps a copy of each entry in the order recorded, so a test can compare both how many lines came
// and their order. Each test declares it before the wrapper that gets it, so it is destroyed after
// the wrapper.
class Lines : public kd::journal::Recorder {
public:
    std::vector<Entry> entries;
    void record(const Entry& e) override { entries.push_back(e); }
};

// Holds the column open for an empty field: without the dash a missing door and a missing card
// number would give strings that are hard to tell apart.
std::string orDash(const std::string& s) { return s.empty() ? std::string("-") : s; }

// "program operation outcome room|door card code" of an entry; "-" for what
// is left out. None of these programs knows the room the clerk knows.
std::string summary(const Entry& e)
{
    // The code is tested for presence, not for its value, so a code of 0 prints as "0" and "-"
    // means that the library gave none. A write without room or card number reads "quorel write ok
    // -|0012030001 - 1".
    return e.program + " " + e.operation + " " + e.outcome + " " + orDash(e.room) + "|" + orDash(e.door) + " " +
           orDash(e.cardNo) + " " + (e.code ? std::to_string(*e.code) : std::string("-"));
}

// Five calls go in and four lines come out, since configure() leaves none.
TEST(JournalledGuestCards, ReadsAndCancelsAreJournalledConfigureIsNot)
{
    FakeGuestCardEncoder inner;
    Lines lines;
    kd::journal::JournalledGuestCards cards(inner, lines, "quorel");

    ASSERT_TRUE(cards.configure(3));
    // Nothing is scripted for this write, so the fake's own answer stands, which the first line
    // below shows as code 1.
    ASSERT_TRUE(cards.write({"0012030001   ", "2024-03-10 00:00:00", "2024-03-15 12:00:00"}));
    // The door text goes in as GBK bytes, as the library returns it, and is expected in the entry
    // as UTF-8. The answer itself keeps its bytes.
    inner.script("read", Scripted{1, {"10000007", kd::text::utf8ToGbk("二楼 8201"), "2024-03-10 00:00:00",
                                      "2024-03-15 12:00:00"}, {}});
    const auto read = cards.read();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->cardNo, QByteArray("10000007"));  // passed on unchanged
    // A negative code is still an answer: read() returns a value that tests true, and the line's
    // outcome comes from the code -2. A true result therefore does not mean that a card was read.
    inner.script("read", Scripted{-2, {"garbage"}, {}});
    ASSERT_TRUE(cards.read());
    // An error, unlike a refusal, brings no code. The call returns false, the code column shows
    // "-" and the message moves into the entry's detail.
    inner.setError("cancel", "编码器库 libLockSDK.so 中找不到 TP_CancelCard");
    EXPECT_FALSE(cards.cancel());

    EXPECT_EQ(inner.jobs(), (std::vector<std::string>{"configure", "write", "read", "read", "cancel"}));
    // Fatal on purpose, since the lines below index the entries.
    ASSERT_EQ(lines.entries.size(), 4u);
    // The card's door code, without the library's padding, is the door.
    EXPECT_EQ(summary(lines.entries[0]), "quorel write ok -|0012030001 - 1");
    EXPECT_EQ(summary(lines.entries[1]), "quorel read ok -|二楼 8201 10000007 1");
    EXPECT_EQ(lines.entries[1].checkOut, "2024-03-15 12:00:00");
    // A refused read's buffers say nothing about a card.
    EXPECT_EQ(summary(lines.entries[2]), "quorel read failed -|- - -2");
    // No door here although a write came first: two reads lie between that write and this cancel.
    // The next test cancels straight after a write and gets the door.
    EXPECT_EQ(summary(lines.entries[3]), "quorel cancel failed -|- - -");
    EXPECT_EQ(lines.entries[3].detail, "编码器库 libLockSDK.so 中找不到 TP_CancelCard");
}

// Where the program knows the room (lock: the order's), every line names it;
// a write names the card asked for whatever came of it, "unknown" when the
// library went down inside it, and a cancel names the card last written.
TEST(JournalledGuestCards, AWriteNamesItsCardAndACancelTheCardLastWritten)
{
    FakeGuestCardEncoder inner;
    Lines lines;
    // The room comes from a function, not from the card, and its 1203 is expected on all five
    // lines.
    kd::journal::JournalledGuestCards cards(inner, lines, "lock", [] { return std::string("1203"); });
    const kd::enc::GuestCard card{"0012030001   ", "2024-03-10 00:00:00", "2024-03-15 12:00:00"};
    // Scripts for one job are used up in order: the first write crashes the library, the second is
    // refused with -3, the third finds no function. The fourth has no script left and gets the
    // fake's own answer, 1.
    inner.script("write", Scripted{0, {}, kd::Error{kd::enc::kLibraryCrashed, "编码器库异常退出"}});
    inner.script("write", Scripted{-3, {}, {}});
    inner.script("write", Scripted{0, {}, kd::Error{kd::enc::kFunctionMissing, "找不到函数"}});
    for (int i = 0; i < 4; ++i)
        (void)cards.write(card);
    ASSERT_TRUE(cards.cancel());

    std::vector<std::string> got;
    for (const Entry& e : lines.entries) {
        got.push_back(summary(e));
        EXPECT_EQ(e.checkOut, "2024-03-15 12:00:00") << summary(e);
    }
    // The first and third writes both end in an error without a code, and the kind of error
    // decides. After a crash inside the call nobody can say whether the card was written, so it is
    // "unknown"; a function that was not found never ran, so it is "failed".
    EXPECT_EQ(got, (std::vector<std::string>{"lock write unknown 1203|0012030001 - -",
                                             "lock write failed 1203|0012030001 - -3",
                                             "lock write failed 1203|0012030001 - -",
                                             "lock write ok 1203|0012030001 - 1", "lock cancel ok 1203|0012030001 - 1"}));
    EXPECT_EQ(lines.entries[0].detail, "编码器库异常退出");
}

TEST(JournalledIcReader, ACardReadNamesItsNumberNeverItsData)
{
    kd::fakes::FakeIcCardReader inner;
    Lines lines;
    kd::journal::JournalledIcReader reader(inner, lines, "read");
    // The first buffer is the card's data, the second its number. Code 0 is success for this
    // reader, where the guest card encoder above answers 1.
    inner.script("readData", Scripted{0, {"KD01010203|R0102 0304|secret", "55667788"}, {}});
    ASSERT_TRUE(reader.openPort());
    const auto data = reader.readData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->data, QByteArray("KD01010203|R0102 0304|secret"));
    ASSERT_TRUE(reader.closePort());

    // Opening and closing the port leave no line, so three calls give one entry.
    ASSERT_EQ(lines.entries.size(), 1u);
    EXPECT_EQ(summary(lines.entries[0]), "read read ok -|- 55667788 0");
    // The summary does not print the detail, so it is checked apart: the data must not end up
    // there either.
    EXPECT_EQ(lines.entries[0].detail, "");
}

TEST(JournalledIcTest, TestCardsWrittenReadAndCancelledOnlyTheseThree)
{
    kd::torvane::test::FakeNewIc inner;
    inner.answers["issueData"] = {0, {"20000001"}};
    // As with the guest cards, code 7 is an answer: readData() below tests true while its line
    // says "failed" with that code.
    inner.answers["readData"] = {7, {}};  // a blank new card
    Lines lines;
    kd::journal::JournalledIcTest library(inner, lines, "Torvane");
    ASSERT_TRUE(library.load());
    ASSERT_TRUE(library.openPort());
    ASSERT_TRUE(library.issueData("test data"));
    ASSERT_TRUE(library.readData());
    ASSERT_TRUE(library.cancelCard());
    ASSERT_TRUE(library.lockRecord(5));

    // The bytes to write must arrive as given, since the wrapper stands between the caller and the
    // library.
    EXPECT_EQ(inner.issued, std::vector<QByteArray>{"test data"});
    std::vector<std::string> got;
    for (const Entry& e : lines.entries)
        got.push_back(summary(e));
    // Six calls, three lines: load, openPort and lockRecord are passed on without one. The written
    // card is named by the number that issueData returned, 20000001.
    EXPECT_EQ(got, (std::vector<std::string>{"Torvane write ok -|- 20000001 0", "Torvane read failed -|- - 7",
                                             "Torvane cancel ok -|- - 0"}));
}

TEST(JournalledPms, ReportsAreJournalledWithTheirDoorAndStatus)
{
    using kd::pms::Call;
    using kd::fakes::FakePms;
    // In the second case the body says "OK" but the status is 500, and the status wins: "failed".
    // In the third no answer came, so there is no status, and the empty door shows as "-".
    const struct {
        kd::pms::Request request;
        FakePms::Reply answer;
        const char* line;  // nullptr: nothing recorded
    } cases[] = {
        {{Call::ReadCard, "H001", "010203"}, FakePms::ok("OK"), "report ok -|010203 200"},
        {{Call::SaveRoomNo, "H001", kd::text::utf8ToGbk("二楼  ")}, FakePms::status(500, "OK"), "report failed -|二楼 500"},
        {{Call::ReadCard, "H001", ""}, FakePms::failed("无法连接 PMS 主机 127.0.0.1:9"), "report failed -|- -"},
        {{Call::GetDoorCard, "H001", {}}, FakePms::ok("OK"), nullptr},
    };
    // Fake, recorder and wrapper are new for each case, so "exactly one entry" holds case by case.
    for (const auto& c : cases) {
        FakePms inner;
        inner.answers.push_back(c.answer);
        Lines lines;
        kd::journal::JournalledPms pms(inner, lines, "read");
        const auto answer = pms.ask(c.request);
        EXPECT_EQ(inner.requests, std::vector<kd::pms::Request>{c.request});
        EXPECT_EQ(bool(answer), bool(c.answer));
        const std::string name = kd::text::fromGbk(c.request.door).toStdString();
        // Asking for a door card is no report: the request reaches the PMS and nothing is
        // recorded.
        if (!c.line) {
            EXPECT_TRUE(lines.entries.empty()) << name;
            continue;
        }
        ASSERT_EQ(lines.entries.size(), 1u) << name;
        const Entry& e = lines.entries[0];
        // Built here and not with summary(), because a report carries a PMS status in place of a
        // library code.
        const std::string got = e.operation + " " + e.outcome + " " + orDash(e.room) + "|" + orDash(e.door) + " " +
                                (e.pmsStatus ? std::to_string(*e.pmsStatus) : std::string("-"));
        EXPECT_EQ(got, c.line) << name;
    }
}

} // namespace
