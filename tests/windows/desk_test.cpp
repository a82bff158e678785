// The virtual desk on Windows: kept in a folder whose name is not ASCII, and
// its lock (LockFileEx) keeps writers apart - every update from several
// threads at once is counted.

#include "sim/desk/desk.h"
#include "tests/windows/win_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kd::wintest;

namespace {

constexpr int kThreads = 4;
constexpr int kUpdates = 25;

// Each thread gets its own counter through the pointer, so counting failures needs no lock; the
// test looks at the counters after all threads have ended.
DWORD WINAPI updateMany(void* failures)
{
    for (int i = 0; i < kUpdates; ++i) {
        // The increment is a read and a write that must happen under one lock: if two threads both
        // read 7, both would store 8 and one update would be lost.
        const bool ok = kd::sim::update([](kd::sim::Desk& d) {
            ++d.nextCardNumber;
            return true;
        });
        if (!ok)
            ++*static_cast<int*>(failures);
    }
    return 0;
}

} // namespace

TEST(WindowsDesk, LivesInAHotelFolderAndCountsEveryUpdate)
{
    HotelFolder hotel;
    const fs::path folder = hotel.root() / L"前台";
    EnvVar desk(L"CARD_SIM_DIR", folder);
    EXPECT_EQ(kd::sim::deskDirectory(), folder);

    std::string error;
    ASSERT_TRUE(kd::sim::update([](kd::sim::Desk& d) { d = kd::sim::defaultDesk(); return true; }, &error))
        << error;
    const auto before = kd::sim::read(&error);
    ASSERT_TRUE(before) << error;

    // Given its full size before any thread starts, so the addresses handed out stay valid.
    std::vector<int> failures(kThreads, 0);
    std::vector<HANDLE> threads;
    for (int& f : failures)
        threads.push_back(::CreateThread(nullptr, 0, updateMany, &f, 0, nullptr));
    ::WaitForMultipleObjects(kThreads, threads.data(), TRUE, INFINITE);
    for (HANDLE t : threads)
        ::CloseHandle(t);

    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    const auto after = kd::sim::read(&error);
    ASSERT_TRUE(after) << error;
    // With 4 threads of 25 updates the number must rise by exactly 100.
    EXPECT_EQ(after->nextCardNumber, before->nextCardNumber + kThreads * kUpdates);
    EXPECT_TRUE(fs::exists(folder / L"desk.ini"));
}
