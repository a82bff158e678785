#pragma once
// Journalling wrappers for the programs whose commands need no journal of
// their own: each passes every call through unchanged and writes one journal
// line for each card operation (a card written, read or cancelled) and each
// report to the PMS. Wired in main, so the commands and windows stay as they
// are; lock journals its own flow (its read-back is a check, not a read).

#include "core/encoder/jobs.h"
#include "core/journal/journal.h"
#include "core/pms/pms.h"

#include <string>

namespace kd::journal {

// quorel: read (card number, door code, check-in, check-out) and cancel.
// The card holds the lock's door code only; the room as the clerk knows it
// is not on the card.
class JournalledGuestCards final : public kd::enc::GuestCardEncoder {
public:
    JournalledGuestCards(kd::enc::GuestCardEncoder& inner, Recorder& journal, std::string program);
    Result<kd::enc::Outcome> configure(std::int16_t lockType) override;
    Result<kd::enc::WriteOutcome> write(const kd::enc::GuestCard& card) override;
    Result<kd::enc::ReadOutcome> read() override;
    Result<kd::enc::Outcome> cancel() override;

private:
    kd::enc::GuestCardEncoder& inner_;
    Recorder& journal_;
    std::string program_;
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

// The reports a program sends (saveRoomNo, readCard): the door they name
// (doorno) and the PMS's status. Other requests pass unrecorded.
class JournalledReports final : public kd::pms::Transport {
public:
    JournalledReports(kd::pms::Transport& inner, Recorder& journal, std::string program);
    Result<kd::pms::Reply> send(kd::pms::Method method, const QByteArray& pathAndQuery) override;

private:
    kd::pms::Transport& inner_;
    Recorder& journal_;
    std::string program_;
};

} // namespace kd::journal
