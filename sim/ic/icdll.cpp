// Simulated IC-card encoder library (libIcdll.so), 16-bit results, 0 = done.
// Its callers hand over texts of blanks; a function writes at most as many
// bytes as a text held, ending with a NUL inside that room.

#include "sim/desk/desk.h"
#include "sim/desk/export.h"
#include "sim/desk/ic.h"

#include <cstdint>

namespace {

constexpr const char* kLibrary = "Icdll";

short narrow(std::int64_t v)
{
    return static_cast<short>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(v) & 0xFFFFu));
}

} // namespace

using kd::sim::filledCapacity;

KD_SIM_EXPORT short KD_ENCODER_CALL OpenPort()
{
    return narrow(kd::sim::ic::openPort(kLibrary));
}

KD_SIM_EXPORT short KD_ENCODER_CALL ClosePort()
{
    return narrow(kd::sim::ic::closePort(kLibrary));
}

KD_SIM_EXPORT short KD_ENCODER_CALL Beep()
{
    return narrow(kd::sim::ic::beep(kLibrary, "Beep"));
}

KD_SIM_EXPORT short KD_ENCODER_CALL GetCardNo(char* scardno)
{
    return narrow(kd::sim::ic::getCardNo(kLibrary, "GetCardNo", scardno, filledCapacity(scardno)));
}

// The first text receives the card data (door number in bytes 5-10), the
// second the card number - the order the reading module hands them over.
KD_SIM_EXPORT short KD_ENCODER_CALL ReadData(char* scardno, char* cnum, short /*nbeepflag*/)
{
    return narrow(kd::sim::ic::readData(kLibrary, scardno, filledCapacity(scardno), cnum,
                                        filledCapacity(cnum)));
}

KD_SIM_EXPORT short KD_ENCODER_CALL CanCelCard(char* scardno, short /*nbeepflag*/)
{
    return narrow(kd::sim::ic::cancelCard(kLibrary, "CanCelCard", scardno, filledCapacity(scardno)));
}

// Mirrors ReadData: the first text is the card data to write, the second
// receives the card number.
KD_SIM_EXPORT short KD_ENCODER_CALL IssueData(char* scardno, char* sroom)
{
    return narrow(kd::sim::ic::issueData(kLibrary, scardno, filledCapacity(scardno), sroom,
                                         filledCapacity(sroom)));
}
