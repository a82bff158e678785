// The platform's file primitives on Windows, in a folder whose name is not
// ASCII: a replace is whole or not at all and leaves no temporary file,
// whichever step fails; a lock held elsewhere is waited for only as long as
// asked; a path reaches messages as UTF-8.

#include "core/platform/atomic_replace.h"
#include "core/platform/file_lock.h"
#include "core/platform/path_text.h"
#include "tests/windows/win_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace kd::wintest;
namespace platform = kd::platform;

namespace {

// Binary mode keeps \r\n as it is on disk. An empty or missing file gives an empty string, so a
// caller that expects text also notices a file that is gone.
std::string contents(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Lists bare names without going into subfolders. The iterator promises no order, which is
// harmless while the test expects a single name.
std::vector<fs::path> everything(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        found.push_back(entry.path().filename());
    return found;
}

// One row for each step that is made to fail. The row with kNone replaces no call and checks that
// the same setup succeeds.
struct FailedStep {
    const char* name;
    platform::ReplaceStep step;
};

void PrintTo(const FailedStep& c, std::ostream* os) { *os << c.name; }

class WindowsReplace : public ::testing::TestWithParam<FailedStep> {};

} // namespace

TEST_P(WindowsReplace, LeavesTheOldFileWholeAndNoTemporaryFile)
{
    HotelFolder hotel;
    const fs::path file = hotel.keydesk() / L"前台.ini";
    std::ofstream(file, std::ios::binary) << "old\r\n";

    constexpr int kFull = ERROR_DISK_FULL;
    platform::ReplaceOptions options;
    // Keeps the real calls at hand, because the write case replaces the one in options and still
    // needs the system's version for its first half.
    const platform::ReplaceCalls system = platform::systemReplaceCalls();
    switch (GetParam().step) {
    case platform::ReplaceStep::kCreate:
        options.calls.create = [](const fs::path&, platform::File&) { return kFull; };
        break;
    case platform::ReplaceStep::kPrepare: options.prepare = [](const platform::File&) { return kFull; }; break;
    case platform::ReplaceStep::kWrite:
        // Half the text lands, then the disk is full.
        options.calls.write = [system, half = true](const platform::File& f, const void* data, std::size_t size,
                                                   std::size_t& written) mutable {
            // The first call flips half to false and passes on 7 of the 14 bytes as a successful
            // short write. The call for the rest flips it back and reports a full disk with
            // nothing written. The lambda is mutable because it has to remember this between
            // calls.
            half = !half;
            return half ? (written = 0, kFull) : system.write(f, data, size / 2, written);
        };
        break;
    case platform::ReplaceStep::kSync: options.calls.sync = [](const platform::File&) { return kFull; }; break;
    // Here the new text is already complete in the temporary file, so this case shows that even
    // then the old file stays and the temporary one is removed.
    case platform::ReplaceStep::kRename:
        options.calls.rename = [](const fs::path&, const fs::path&) { return kFull; };
        break;
    default: break;
    }

    const platform::ReplaceOutcome replaced = platform::replaceFile(file, "the new text\r\n", options);
    if (GetParam().step == platform::ReplaceStep::kNone) {
        EXPECT_TRUE(replaced);
        EXPECT_EQ(contents(file), "the new text\r\n");
    } else {
        // The outcome has to name the step that failed and pass on the system's error code
        // unchanged.
        EXPECT_EQ(replaced.failed, GetParam().step);
        EXPECT_EQ(replaced.error, kFull);
        EXPECT_EQ(contents(file), "old\r\n");
    }
    // Holds for every row, success included: the target is the only file left in the folder, so a
    // leftover temporary file under any name would fail it.
    EXPECT_EQ(everything(hotel.keydesk()), std::vector<fs::path>{L"前台.ini"});
}

INSTANTIATE_TEST_SUITE_P(Steps, WindowsReplace,
                         ::testing::Values(FailedStep{"none", platform::ReplaceStep::kNone},
                                           FailedStep{"create", platform::ReplaceStep::kCreate},
                                           FailedStep{"prepare", platform::ReplaceStep::kPrepare},
                                           FailedStep{"write", platform::ReplaceStep::kWrite},
                                           FailedStep{"sync", platform::ReplaceStep::kSync},
                                           FailedStep{"rename", platform::ReplaceStep::kRename}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(WindowsFileLock, HeldElsewhereIsBusyUntilItEnds)
{
    HotelFolder hotel;
    const fs::path file = hotel.keydesk() / L"锁";
    // Each call opens the file anew. The locks below therefore sit on separate handles, which lets
    // one process stand in for several programs.
    const auto open = [&file] { return platform::openFile(file, {platform::Access::kReadWrite, true}); };

    // Held by pointer so that the lock can be ended in the middle of the test.
    auto first = std::make_unique<platform::FileLock>(open());
    ASSERT_TRUE(first->lock(platform::LockMode::kExclusive));
    platform::FileLock second(open());
    // A wait of 0 ms asks once and returns, so a busy lock is reported without delaying the test.
    // Even a shared request must fail while the exclusive lock is held.
    EXPECT_EQ(second.lock(platform::LockMode::kShared, std::chrono::milliseconds(0)).state,
              platform::LockState::kBusy);
    // Destroying the holder is all that releases the lock; no unlock is called. The same second
    // handle that was just refused must then succeed.
    first.reset();
    EXPECT_TRUE(second.lock(platform::LockMode::kShared, std::chrono::milliseconds(0)));
    // The second lock is still held at this point, so this succeeds only if two shared locks can
    // exist side by side.
    platform::FileLock third(open());
    EXPECT_TRUE(third.lock(platform::LockMode::kShared, std::chrono::milliseconds(0))) << "shared locks share";
}

TEST(WindowsPathText, IsUtf8)
{
    // The wide path must come out as UTF-8 with its backslashes unchanged. The expected text is a
    // narrow literal, so it too has to be compiled as UTF-8 for the two to match.
    EXPECT_EQ(platform::pathText(fs::path(L"C:\\酒店\\keydesk\\hotel.ini")), "C:\\酒店\\keydesk\\hotel.ini");
}
