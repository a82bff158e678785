#pragma once
// Journalling wrappers: each passes every call through unchanged and writes
// one journal line for each card operation (a card written, read or
// cancelled) and each report to the PMS. read, quorel and Torvane wire them
// in main; lock's commands wrap their encoder themselves, as only they know
// the order's room (and they journal their read-back, a check, on their own).

#include "core/encoder/jobs.h"
#include "core/journal/journal.h"
#include "core/pms/pms.h"

#include <functional>
#include <optional>
#include <string>

namespace kd::journal {

// Guest cards: written (the card asked for, whatever came of it; "unknown"
// when the library went down inside the write, so the card may be written or
// not), read (card number, door code, check-in, check-out) and cancelled (the
// card last written through this wrapper, unless a read came since). The card holds
// the lock's door code only; the room as the clerk knows it is not on the
// card: `room` gives it where the program knows it (lock: the order's).
class JournalledGuestCards final : public kd::enc::GuestCardEncoder {
public:
    using Room = std::function<std::string()>;
    JournalledGuestCards(kd::enc::GuestCardEncoder& inner, Recorder& journal, std::string program, Room room = {});
    Result<kd::enc::Outcome> configure(std::int16_t lockType) override;
    Result<kd::enc::WriteOutcome> write(const kd::enc::GuestCard& card) override;
    Result<kd::enc::ReadOutcome> read() override;
    Result<kd::enc::Outcome> cancel() override;

private:
    Entry entry(const char* operation) const;

    kd::enc::GuestCardEncoder& inner_;
    Recorder& journal_;
    std::string program_;
    Room room_;
    std::optional<kd::enc::GuestCard> written_;
};

// read: each card read (its number; the data text is the card's own and is
// not copied). The door number goes with the report.
class JournalledIcReader final : public kd::enc::IcCardReader {
public:
    JournalledIcReader(kd::enc::IcCardReader& inner, Recorder& journal, std::string program);
    Result<kd::enc::Outcome> openPort() override;
    Result<kd::enc::CardData> readData() override;
    Result<kd::enc::Outcome> closePort() override;

private:
    kd::enc::IcCardReader& inner_;
    Recorder& journal_;
    std::string program_;
};

// Torvane: IC data written, read and cards cancelled.
class JournalledIcTest final : public kd::enc::IcTestLibrary {
public:
    JournalledIcTest(kd::enc::IcTestLibrary& inner, Recorder& journal, std::string program);
    Status load() override { return inner_.load(); }
    Result<kd::enc::Outcome> openPort() override { return inner_.openPort(); }
    Result<kd::enc::Outcome> closePort() override { return inner_.closePort(); }
    Result<kd::enc::Outcome> beep() override { return inner_.beep(); }
    Result<kd::enc::CardNumber> cardNumber() override { return inner_.cardNumber(); }
    Result<kd::enc::CardNumber> cardNumberForMhd() override { return inner_.cardNumberForMhd(); }
    Result<kd::enc::CardData> readData() override;
    Result<kd::enc::CardNumber> issueData(const QByteArray& data) override;
    Result<kd::enc::CardNumber> cancelCard() override;
    Result<kd::enc::Records> readRecord() override { return inner_.readRecord(); }
    Result<kd::enc::Text> lockRoom() override { return inner_.lockRoom(); }
    Result<kd::enc::Text> lockRecord(int index) override { return inner_.lockRecord(index); }

private:
    kd::enc::IcTestLibrary& inner_;
    Recorder& journal_;
    std::string program_;
};

// The reports a program sends (the calls that name a door, kd::pms::isReport):
// the door and the PMS's status. Other requests pass unrecorded.
class JournalledPms final : public kd::pms::Pms {
public:
    JournalledPms(kd::pms::Pms& inner, Recorder& journal, std::string program);
    Result<kd::pms::Answer> ask(const kd::pms::Request& request) override;

private:
    kd::pms::Pms& inner_;
    Recorder& journal_;
    std::string program_;
};

} // namespace kd::journal
