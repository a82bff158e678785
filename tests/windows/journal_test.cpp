// The desk's journal on Windows: lines read back byte for byte from a hotel
// folder whose name is not ASCII, rotation, the local time's offset, and
// writers in several processes appending at once - every line whole and
// each exactly once.

#include "core/journal/journal.h"
#include "tests/windows/win_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace kd::wintest;
using namespace std::chrono;
using kd::journal::Entry;
using kd::journal::Journal;
using kd::journal::Rotation;

namespace {

// Binary mode matters: text mode would turn \r\n into \n and stop at a 0x1A byte, so the
// byte-for-byte checks would test something other than the file. A file that can't be opened reads
// as an empty string.
std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path numbered(const fs::path& folder, int n)
{
    return folder / ("journal." + std::to_string(n) + ".jsonl");
}

// The journal's lines, oldest first: journal.<K>.jsonl ... journal.jsonl.
std::vector<std::string> allLines(const fs::path& folder, int* rotatedFiles = nullptr)
{
    // Counting stops at the first missing number, so the rotated files must run from 1 without a
    // gap. With journal.1 to journal.4 present, n ends at 5 and four files are reported.
    int n = 1;
    while (fs::exists(numbered(folder, n)))
        ++n;
    if (rotatedFiles)
        *rotatedFiles = n - 1;
    std::vector<fs::path> files;
    // A higher number means an older file, so counting down and adding journal.jsonl last gives
    // the lines in the order they were appended.
    for (int i = n - 1; i >= 1; --i)
        files.push_back(numbered(folder, i));
    files.push_back(folder / "journal.jsonl");
    std::vector<std::string> lines;
    for (const fs::path& file : files) {
        const std::string body = contents(file);
        // Each append must end its line. A tail without a newline fails here, and the loop below
        // leaves it out of the result.
        EXPECT_TRUE(body.empty() || body.back() == '\n') << text(file);
        std::size_t start = 0;
        for (std::size_t end; (end = body.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(body.substr(start, end - start));
    }
    return lines;
}

// {"time":"2026-12-15T10:45:16.123+08:00" - what precedes the rest of a line.
constexpr std::size_t kStampSize = 39;

// A line without its time and its newline.
std::string afterTime(std::string line)
{
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line.size() < kStampSize ? "<short line: " + line + ">" : line.substr(kStampSize);
}

// Takes the detail as it stands in the JSON, still escaped, so callers compare against escaped
// text. It relies on detail being the last field: the value runs from after the key to the closing
// quote and brace. A line that is cut off, or has no detail, gives a marker that matches no
// expected value.
std::string detailOf(const std::string& line)
{
    const std::string key = R"("detail":")";
    const std::size_t at = line.find(key);
    if (at == std::string::npos || line.size() < at + key.size() + 2 || line.compare(line.size() - 2, 2, "\"}") != 0)
        return "<no detail>";
    return line.substr(at + key.size(), line.size() - 2 - at - key.size());
}

// The fields left at their defaults don't appear in the formatted line, which keeps these entries
// short.
Entry detail(std::string text)
{
    Entry e;
    e.detail = std::move(text);
    return e;
}

} // namespace

TEST(WindowsJournal, LinesReadBackByteForByte)
{
    HotelFolder hotel;
    const fs::path folder = hotel.root() / L"前台" / L"日志";  // made by the first append
    Journal journal(folder);
    ASSERT_EQ(journal.file(), folder / L"journal.jsonl");

    Entry written;
    written.program = "lock";
    written.operation = "write";
    written.outcome = "ok";
    written.room = "8101";
    written.checkIn = "2026-12-15 14:00:00";
    written.checkOut = "2026-12-17 12:00:00";
    written.code = 1;
    Entry refused;
    refused.program = "lock";
    refused.operation = "report";
    refused.outcome = "refused";
    refused.room = "大堂";
    refused.pmsStatus = 400;
    // The quotes and the line break would each damage a line-based JSON file if written raw: a
    // bare newline would split this entry into two lines.
    refused.detail = "PMS 答复 400：\"门号\" 有误\r\n第二行";
    const Entry odd = detail("C:\\酒店\\keydesk\\LockSDK.dll \xB4\xED");  // GBK bytes, not UTF-8
    const std::vector<Entry> entries{written, refused, odd};
    for (const Entry& e : entries) {
        const kd::Status appended = journal.append(e);
        ASSERT_TRUE(appended) << appended.error().message;
    }

    const std::vector<std::string> lines = allLines(folder);
    ASSERT_EQ(lines.size(), entries.size()) << contents(journal.file());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind(R"({"time":")", 0), 0u) << lines[i];
        // The two lines are formatted at different moments, so only what follows the time can be
        // compared. The expected side comes from the journal's own formatter, which is why the
        // literals below check the escaping independently.
        EXPECT_EQ(afterTime(lines[i]), afterTime(kd::journal::formatLine(entries[i], system_clock::now())));
    }
    EXPECT_EQ(detailOf(lines[1]), R"(PMS 答复 400：\"门号\" 有误\u000d\u000a第二行)");
    // Neither of the two GBK bytes is valid UTF-8 here, and each becomes its own U+FFFD (EF BF
    // BD), so the line remains valid UTF-8.
    EXPECT_EQ(detailOf(lines[2]), "C:\\\\酒店\\\\keydesk\\\\LockSDK.dll \xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(WindowsJournal, NamesTheFileAndTheReasonWhenItCannotWrite)
{
    HotelFolder hotel;
    const fs::path notAFolder = hotel.keydesk() / L"状态";
    // The temporary stream closes at the end of this statement, so the file exists and is no
    // longer open when the append tries to use its path as a folder.
    std::ofstream(notAFolder) << "a file where the folder should be";
    Journal journal(notAFolder / L"日志");
    const kd::Status appended = journal.append(detail("x"));
    ASSERT_FALSE(appended);
    EXPECT_EQ(appended.error().code, kd::journal::kCannotWrite);
    const std::string& message = appended.error().message;
    // The message has to start with the journal's full path in UTF-8 and go on to the folder,
    // since the folder is what could not be made.
    EXPECT_EQ(message.rfind("日志文件 " + text(notAFolder / L"日志" / L"journal.jsonl") + " 无法写入：文件夹 ", 0), 0u)
        << message;
    EXPECT_EQ(message.find("error "), std::string::npos) << "a C runtime error read as a system one: " << message;
}

namespace {

// One row of the rotation table. All three rows append the same 23 entries, so the expected
// numbers follow from the limit and keep: with five lines a file, entries 0-19 fill four files and
// 20-22 stay in journal.jsonl. Keeping two of the four leaves 10-22, and keeping none leaves
// 20-22.
struct RotationCase {
    const char* name;
    std::int64_t slack;  // the limit is five lines and this many bytes
    int keep;
    int perFile;         // lines in each rotated file
    int files;           // journal.1.jsonl ... journal.<files>.jsonl afterwards
    int first;           // the oldest of the 23 entries still kept
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type. Without it, a failing case would be printed as raw bytes.
void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.name; }

class WindowsJournalRotation : public ::testing::TestWithParam<RotationCase> {};

} // namespace

TEST_P(WindowsJournalRotation, ShiftsFilesAndKeepsWhatItMay)
{
    const RotationCase& c = GetParam();
    // Adding 100 keeps the number at three digits for all 23 entries (100 to 122). With the
    // fixed-width time, every line then has the same size, and the limit can be set to the exact
    // byte.
    const auto entry = [](int i) { return detail("第 " + std::to_string(100 + i) + " 条"); };
    const auto lineSize = static_cast<std::int64_t>(kd::journal::formatLine(entry(0), system_clock::now()).size());
    HotelFolder hotel;
    // A slack of 0 and one of -1 must both give five lines per file, which pins the rule from two
    // sides. A file whose size equals the limit takes no sixth line, and one that is a byte short
    // of it after less than five lines still takes the fifth, even though that goes over the
    // limit.
    Journal journal(hotel.keydesk(), Rotation{static_cast<std::uint64_t>(5 * lineSize + c.slack), c.keep});
    for (int i = 0; i < 23; ++i) {
        const kd::Status appended = journal.append(entry(i));
        ASSERT_TRUE(appended) << appended.error().message;
    }
    int files = 0;
    const std::vector<std::string> lines = allLines(hotel.keydesk(), &files);
    EXPECT_EQ(files, c.files);
    EXPECT_FALSE(fs::exists(numbered(hotel.keydesk(), c.files + 1)));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(23 - c.first));
    // The first line must be the oldest entry kept and the rest must follow without a gap, so this
    // catches files shifted in the wrong order as well as lost lines.
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(detailOf(lines[i]), "第 " + std::to_string(100 + c.first + static_cast<int>(i)) + " 条");
    // Only rotated files are counted; journal.jsonl holds the three left over from 23. With keep
    // at 0 there is nothing to loop over.
    for (int n = 1; n <= files; ++n) {
        const std::string body = contents(numbered(hotel.keydesk(), n));
        EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), c.perFile) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, WindowsJournalRotation,
                         ::testing::Values(RotationCase{"limit reached exactly, room for all", 0, 10, 5, 4, 0},
                                           RotationCase{"keep two", -1, 2, 5, 2, 10},
                                           RotationCase{"keep none", -1, 0, 5, 0, 20}),
                         [](const auto& p) { return std::to_string(p.index); });

namespace {

// Sets TZ, in the C runtime's own form ("tzn[+|-]hh[:mm]", no daylight time
// given), for one case; the runtime reads it again on _tzset.
class Zone {
public:
    explicit Zone(const wchar_t* tz)
    {
        // The variable must be set before _tzset, which is the call that makes the runtime take up
        // the new zone.
        tz_.emplace(L"TZ", std::optional<std::wstring>(tz));
        ::_tzset();
    }
    ~Zone()
    {
        // The variable's holder has to end before _tzset runs. Members are destroyed only after
        // the destructor's body, so a plain EnvVar member would still be in force at that call and
        // the runtime would keep this case's zone for later tests. The optional makes the early
        // end possible.
        tz_.reset();
        ::_tzset();
    }
    Zone(const Zone&) = delete;
    Zone& operator=(const Zone&) = delete;

private:
    std::optional<EnvVar> tz_;
};

} // namespace

TEST(WindowsJournal, TimeIsLocalWithMillisecondsAndOffset)
{
    // 2026-12-15 02:45:16.123 UTC
    const system_clock::time_point moment = sys_days{2026y / 12 / 15} + 2h + 45min + 16s + 123ms;
    // The sign in TZ is the reverse of the one in the stamp: it says what to add to local time to
    // get UTC. So CST-8 gives +08:00, and NST3:30 gives -03:30, taking 02:45 back to 23:15 on the
    // day before. The half-hour and quarter-hour zones check that the offset's minutes are written
    // too.
    const struct {
        const wchar_t* tz;
        system_clock::time_point time;
        const char* stamp;
    } cases[] = {
        {L"CST-8", moment, "2026-12-15T10:45:16.123+08:00"},
        {L"UTC0", moment, "2026-12-15T02:45:16.123+00:00"},
        {L"NST3:30", moment, "2026-12-14T23:15:16.123-03:30"},
        {L"NPT-5:45", moment, "2026-12-15T08:30:16.123+05:45"},
        {L"UTC0", moment + 876us, "2026-12-15T02:45:16.123+00:00"},  // cut, not rounded
        {L"CST-8", sys_days{2026y / 1 / 1}, "2026-01-01T08:00:00.000+08:00"},
    };
    for (const auto& c : cases) {
        // Lives for one pass of the loop, so each case starts after the previous zone has been
        // undone.
        const Zone zone(c.tz);
        // An empty entry formats to the time alone, so the whole line can be compared, including
        // the closing brace and the newline.
        EXPECT_EQ(kd::journal::formatLine(Entry{}, c.time), std::string(R"({"time":")") + c.stamp + "\"}\n")
            << text(c.tz);
    }
}

// --- writers in several processes ---------------------------------------------------

namespace {

// Must stay within the 64 handles that WaitForMultipleObjects accepts, and within 26 for filler to
// give each writer its own letter.
constexpr int kWriters = 6;
constexpr int kAppends = 300;

// Lines from under 100 bytes to over 3 KB, the length told by the line itself.
std::string filler(int writer, int i)
{
    return std::string(static_cast<std::size_t>((i * 131 + writer * 977) % 3200), static_cast<char>('a' + writer));
}

struct WritersCase {
    const char* name;
    Rotation rotation;
};

void PrintTo(const WritersCase& c, std::ostream* os) { *os << c.name; }

class WindowsJournalWriters : public ::testing::TestWithParam<WritersCase> {};

} // namespace

// This test program started with --journal-writer: waits for the go event,
// then appends kAppends lines to the journal in KEYDESK_TEST_JOURNAL.
int kd::wintest::journalWriter(const char* goEvent, int writer, std::uint64_t maxBytes, int keep)
{
    // Opens an event that must already exist; the parent creates it before starting the writers.
    // The wait is bounded, so a writer whose parent died ends by itself after 60 seconds with exit
    // code 2.
    const HANDLE go = ::OpenEventA(SYNCHRONIZE, FALSE, goEvent);
    if (!go || ::WaitForSingleObject(go, 60000) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "writer %d: no go\n", writer);
        return 2;
    }
    ::CloseHandle(go);
    // The folder arrives in the environment and not as an argument, because arguments reach main
    // as narrow text and this folder's name is not ASCII.
    Journal journal(fs::path(kd::win::environment(L"KEYDESK_TEST_JOURNAL")), Rotation{maxBytes, keep});
    for (int i = 0; i < kAppends; ++i) {
        Entry e;
        e.program = "lock";
        e.room = i % 2 ? "大堂" : "8101";
        e.code = i;
        // The writer and line number at the front let the parent rebuild the whole entry from the
        // line alone. A change to any field set here needs the same change in WholeLinesNoneLost.
        e.detail = std::to_string(writer) + ":" + std::to_string(i) + ":" + filler(writer, i);
        const kd::Status appended = journal.append(e);
        // A failed rotation is tolerated because other writers may be using the files at that
        // moment. The entry must have been written all the same: the parent counts every line, so
        // one dropped here would fail the test.
        if (!appended && appended.error().code != kd::journal::kCannotRotate) {
            std::fprintf(stderr, "writer %d: %s\n", writer, appended.error().message.c_str());
            return 1;
        }
    }
    return 0;
}

TEST_P(WindowsJournalWriters, WholeLinesNoneLost)
{
    const Rotation& rotation = GetParam().rotation;
    HotelFolder hotel;
    const fs::path folder = hotel.keydesk() / L"前台";
    // Must be set before the writers start: they are created with a null environment block and so
    // inherit this process's variables.
    EnvVar journalFolder(L"KEYDESK_TEST_JOURNAL", folder);
    // The process id keeps two runs of the tests on one machine from releasing each other's
    // writers.
    const std::string goName = "keydesk-journal-go-" + std::to_string(::GetCurrentProcessId());
    // Manual reset, initially unset: a single SetEvent then releases all the writers, including
    // one that gets to its wait late. An auto-reset event would let only one through.
    const HANDLE go = ::CreateEventA(nullptr, TRUE, FALSE, goName.c_str());
    ASSERT_NE(go, nullptr);

    const std::wstring self = (programFolder() / L"windows_tests.exe").native();
    std::vector<HANDLE> writers;
    for (int w = 0; w < kWriters; ++w) {
        // CreateProcessW may write to the command line, so it needs a buffer of its own that can
        // be changed. The order of the arguments has to match what main passes to journalWriter:
        // event, writer, limit, keep.
        std::wstring commandLine = L"\"" + self + L"\" --journal-writer " + kd::win::toWide(goName) + L" "
                                   + std::to_wstring(w) + L" " + std::to_wstring(rotation.maxBytes) + L" "
                                   + std::to_wstring(rotation.keep);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (!::CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &started)) {
            // Leaves the loop without leaving the test, so the writers already started are still
            // released, waited for and their handles closed. The count is asserted only after
            // that.
            ADD_FAILURE() << "cannot start writer " << w << ": " << kd::win::errorText(::GetLastError());
            break;
        }
        ::CloseHandle(started.hThread);
        writers.push_back(started.hProcess);
    }
    // All at once: every writer is waiting for this.
    ::SetEvent(go);
    ::WaitForMultipleObjects(static_cast<DWORD>(writers.size()), writers.data(), TRUE, INFINITE);
    ::CloseHandle(go);
    for (std::size_t w = 0; w < writers.size(); ++w) {
        // No writer returns 99, so if the exit code can't be read the check below fails instead of
        // passing on a leftover zero.
        DWORD exitCode = 99;
        ::GetExitCodeProcess(writers[w], &exitCode);
        ::CloseHandle(writers[w]);
        EXPECT_EQ(exitCode, 0u) << "writer " << w;
    }
    ASSERT_EQ(writers.size(), static_cast<std::size_t>(kWriters));

    int files = 0;
    const std::vector<std::string> lines = allLines(folder, &files);
    // The 1800 lines average about 1.7 KB, some 3 MB in all, which at 64 KB a file makes around 45
    // rotated files: well over ten, and under the 100 that are kept.
    EXPECT_EQ(files > 10, rotation.maxBytes > 0) << files << " rotated files";
    std::set<std::pair<int, int>> seen;
    for (const std::string& line : lines) {
        int w = -1;
        int i = -1;
        int used = 0;
        const std::string d = detailOf(line);
        // %n stores how many characters were read and doesn't count in the result, so 2 means both
        // numbers were found. For "3:17:" used becomes 5, the place where the filler starts.
        ASSERT_EQ(std::sscanf(d.c_str(), "%d:%d:%n", &w, &i, &used), 2) << "torn line: " << line.substr(0, 120);
        Entry e;
        e.program = "lock";
        e.room = i % 2 ? "大堂" : "8101";
        e.code = i;
        e.detail = d;
        // The entry is rebuilt from the two numbers alone, so missing bytes or bytes from another
        // writer in any field show up as a difference. The detail needs no unescaping, as it holds
        // only digits, colons and letters.
        EXPECT_EQ(afterTime(line), afterTime(kd::journal::formatLine(e, system_clock::now())))
            << "torn line: " << line.substr(0, 120);
        EXPECT_EQ(d.substr(static_cast<std::size_t>(used)), filler(w, i)) << w << ":" << i;
        EXPECT_TRUE(seen.emplace(w, i).second) << "twice: " << w << ":" << i;
    }
    // Both counts are needed: 1800 lines alone could hide a lost line behind a repeated one, and
    // 1800 different pairs alone would not show extra lines.
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kWriters * kAppends));
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kWriters * kAppends));
}

// One file only, and a limit that rotates about every 40 lines while six
// writers race for it (keep large enough to keep everything).
INSTANTIATE_TEST_SUITE_P(Writers, WindowsJournalWriters,
                         ::testing::Values(WritersCase{"one file", Rotation{0, 5}},
                                           WritersCase{"rotating", Rotation{64 * 1024, 100}}),
                         [](const auto& p) { return std::to_string(p.index); });
