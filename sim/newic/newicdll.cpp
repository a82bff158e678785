// Simulated IC-card encoder library (libNewICDll.so), 32-bit results,
// 0 = done. Its caller hands over zero-filled 100-byte buffers; a function
// writes at most 99 bytes and a NUL into each.

#include "sim/desk/export.h"
#include "sim/desk/ic.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr const char* kLibrary = "NewICDll";
constexpr std::size_t kBuffer = 100;

int result(std::int64_t v)
{
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) & 0xFFFFFFFFu));
}

} // namespace

namespace ic = kd::sim::ic;

KD_SIM_EXPORT int KD_ENCODER_CALL OpenPort()
{
    return result(ic::openPort(kLibrary));
}

KD_SIM_EXPORT int KD_ENCODER_CALL ClosePort()
{
    return result(ic::closePort(kLibrary));
}

KD_SIM_EXPORT int KD_ENCODER_CALL BeepNow()
{
    return result(ic::beep(kLibrary, "BeepNow"));
}

KD_SIM_EXPORT int KD_ENCODER_CALL GetCardNo(char* card, int /*beep*/)
{
    return result(ic::getCardNo(kLibrary, "GetCardNo", card, kBuffer));
}

// The same number as GetCardNo: the simulated cards carry one serial.
KD_SIM_EXPORT int KD_ENCODER_CALL GetCardNoForMHD(char* card, int /*beep*/)
{
    return result(ic::getCardNo(kLibrary, "GetCardNoForMHD", card, kBuffer));
}

KD_SIM_EXPORT int KD_ENCODER_CALL ReadData(char* data, char* card, int /*beep*/)
{
    return result(ic::readData(kLibrary, data, kBuffer, card, kBuffer));
}

KD_SIM_EXPORT int KD_ENCODER_CALL IssueData(char* data, char* card, int /*beep*/)
{
    return result(ic::issueData(kLibrary, data, kBuffer, card, kBuffer));
}

KD_SIM_EXPORT int KD_ENCODER_CALL CancelCard(char* card, int /*beep*/)
{
    return result(ic::cancelCard(kLibrary, "CancelCard", card, kBuffer));
}

KD_SIM_EXPORT int KD_ENCODER_CALL ReadRecord(char* first, char* second, char* third, char* card,
                                              int /*beep*/)
{
    return result(ic::readRecord(kLibrary, first, second, third, card, kBuffer));
}

KD_SIM_EXPORT int KD_ENCODER_CALL GetRoomFor70(char* room)
{
    return result(ic::getRoom(kLibrary, "GetRoomFor70", room, kBuffer));
}

KD_SIM_EXPORT int KD_ENCODER_CALL GetOneRecordFor70(int index, char* record)
{
    return result(ic::getRecord(kLibrary, "GetOneRecordFor70", index, record, kBuffer));
}
