#pragma once
// The encoder jobs as the windows use them. Each maker's buffers, blanks,
// lengths and success codes stay inside its binding file (lock_sdk.cpp,
// icdll.cpp, newicdll.cpp); what a window shows of a call - its raw result
// code, the texts it left in its buffers - comes back as values. A call that
// could not run (library or function missing, the library crashed, overran a
// buffer or hung) is a Result error whose message names library and function.
// Texts are GBK.

#include "core/result/result.h"

#include <QByteArray>

#include <cstdint>
#include <memory>

namespace kd::enc {

class Caller;

// A call that ran: the library's own result code, and whether its maker
// counts that code as success.
struct Outcome {
    std::int32_t code = 0;
    bool succeeded = false;
};

// --- guest cards (LockSDK) ---------------------------------------------------

// What a guest card opens and when: the room's door code and the first and
// last moment, each "yyyy-mm-dd hh:mm:ss".
struct GuestCard {
    QByteArray room;
    QByteArray checkIn;
    QByteArray checkOut;
};

struct WriteOutcome : Outcome {
    GuestCard left;  // what the card's buffers held after the call
};

struct ReadOutcome : Outcome {
    QByteArray cardNo;
    GuestCard card;  // the texts as the library returned them, blanks included
};

class GuestCardEncoder {
public:
    virtual ~GuestCardEncoder() = default;
    virtual Result<Outcome> configure(std::int16_t lockType) = 0;
    virtual Result<WriteOutcome> write(const GuestCard& card) = 0;
    virtual Result<ReadOutcome> read() = 0;
    virtual Result<Outcome> cancel() = 0;
};

// --- reading IC cards (Icdll) --------------------------------------------------

struct CardData : Outcome {
    QByteArray data;    // the card's data text
    QByteArray cardNo;
};

class IcCardReader {
public:
    virtual ~IcCardReader() = default;
    virtual Result<Outcome> openPort() = 0;
    virtual Result<CardData> readData() = 0;  // with the encoder's beep
    virtual Result<Outcome> closePort() = 0;
};

// --- the test tool's library (NewICDll) ---------------------------------------

struct CardNumber : Outcome {
    QByteArray cardNo;
};

struct Records : Outcome {
    QByteArray first, second, third;  // the three record texts
    QByteArray cardNo;
};

struct Text : Outcome {
    QByteArray text;
};

class IcTestLibrary {
public:
    virtual ~IcTestLibrary() = default;
    // Loads the library now rather than at the first call.
    virtual Status load() = 0;
    virtual Result<Outcome> openPort() = 0;
    virtual Result<Outcome> closePort() = 0;
    virtual Result<Outcome> beep() = 0;
    virtual Result<CardNumber> cardNumber() = 0;        // GetCardNo
    virtual Result<CardNumber> cardNumberForMhd() = 0;  // GetCardNoForMHD
    virtual Result<CardData> readData() = 0;            // code 7: a blank new card
    virtual Result<CardNumber> issueData(const QByteArray& data) = 0;  // at most 99 bytes
    virtual Result<CardNumber> cancelCard() = 0;
    virtual Result<Records> readRecord() = 0;
    virtual Result<Text> lockRoom() = 0;                // GetRoomFor70
    virtual Result<Text> lockRecord(int index) = 0;     // GetOneRecordFor70, 1..210
};

// The bindings, each over a caller for its library (which must outlive it).
std::unique_ptr<GuestCardEncoder> makeLockSdk(Caller& caller);
std::unique_ptr<IcCardReader> makeIcdll(Caller& caller);
std::unique_ptr<IcTestLibrary> makeNewIcDll(Caller& caller);

} // namespace kd::enc
