// The order asked for as lock starts: start-up takes that one answer, and a
// DATEMAN failure met before Qt was up is shown when it does.
#include "lock/early_door_card.h"
#include "tests/fakes/fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kd::fakes::FakePms;

struct EarlyCase {
    const char* name;
    QByteArray startedFor;  // the hotel id read as the program starts
    QByteArray askedFor;    // the one start-up asks for
    std::size_t requests;   // getDoorCard requests the PMS sees in all
};

void PrintTo(const EarlyCase& c, std::ostream* os) { *os << c.name; }

class EarlyDoorCardTest : public ::testing::TestWithParam<EarlyCase> {};

TEST_P(EarlyDoorCardTest, StartUpTakesTheEarlyAnswerOnce)
{
    const EarlyCase& c = GetParam();
    FakePms pms;
    pms.answers.push_back(FakePms::ok("the order"));
    std::vector<std::string> shown;
    kd::lock::EarlyDoorCard early(pms, [&](const kd::Error& e) { shown.push_back(e.message); });
    early.start(c.startedFor);
    early.traceFailed(kd::Error{1, "hotel.ini is read-only"});
    EXPECT_TRUE(shown.empty());  // held until start-up takes the answer

    const kd::pms::Request order{kd::pms::Call::GetDoorCard, c.askedFor, {}};
    const auto answer = early.ask(order);
    ASSERT_TRUE(answer);
    EXPECT_EQ(shown, std::vector<std::string>{"hotel.ini is read-only"});
    EXPECT_EQ(pms.count(kd::pms::Call::GetDoorCard), c.requests);
    EXPECT_EQ(pms.requests.back(), order);

    // Later failures are shown at once; a second order goes to the PMS.
    early.traceFailed(kd::Error{1, "again"});
    EXPECT_EQ(shown.size(), 2u);
    ASSERT_TRUE(early.ask(order));
    EXPECT_EQ(pms.count(kd::pms::Call::GetDoorCard), c.requests + 1);

    // Every other request goes straight on.
    const kd::pms::Request report{kd::pms::Call::SaveRoomNo, c.askedFor, "8201"};
    ASSERT_TRUE(early.ask(report));
    EXPECT_EQ(pms.requests.back(), report);
}

INSTANTIATE_TEST_SUITE_P(Cases, EarlyDoorCardTest,
                         ::testing::Values(EarlyCase{"SameHotel", "H001", "H001", 1},
                                           EarlyCase{"NoHotelYet", "", "H001", 1},
                                           EarlyCase{"HotelChanged", "H001", "H002", 2}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
