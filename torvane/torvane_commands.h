#pragma once
// The test tool's button commands, free of any widget: they work on the nine
// text fields, run the library's jobs through kd::enc::IcTestLibrary and talk
// to the screen through TorvaneView. Field texts are GBK bytes, exactly as
// the library hands them over.

#include "core/encoder/jobs.h"

#include <QByteArray>
#include <QString>

namespace kd::torvane {

// The nine texts bound to controls; every one starts empty.
struct TorvaneFields {
    QByteArray cardNo;        // edit 1008
    QByteArray readData;      // edit 1009
    QByteArray writeData;     // edit 1010
    QByteArray powerRecord;   // edit 1011
    QByteArray recordList;    // edit 1012
    QByteArray roomNo;        // edit 1013
    QByteArray recordCount;   // static text 1032
    QByteArray doorRecord;    // edit 1021
    QByteArray extraRecord;   // edit 1030

    bool operator==(const TorvaneFields&) const = default;
};

// What the commands ask of the dialog. show and save always move all nine
// fields at once; nothing else synchronises fields and controls.
class TorvaneView {
public:
    virtual ~TorvaneView() = default;
    virtual void show(const TorvaneFields& fields) = 0;
    virtual void save(TorvaneFields& fields) = 0;
    // Modal box captioned "Torvane" with a single OK button.
    virtual void message(const QString& text) = 0;
    // What became of a library that crashed, overran a buffer or hung.
    virtual void showFault(const kd::Error& fault) = 0;
    virtual void close() = 0;
};

class TorvaneCommands {
public:
    // The card's buffer always ends in a zero byte, so this is the longest
    // text that can be written to a card.
    static constexpr int kMaxWriteBytes = 99;
    static constexpr int kLastRecordIndex = 210;

    TorvaneCommands(TorvaneView& view, kd::enc::IcTestLibrary& library);

    // Dialog initialisation: load the library, set the default write text, show.
    void initDialog();

    void openPort();         // 1000
    void closePort();        // 1001
    void beepNow();          // 1002
    void getCardNo();        // 1003
    void getCardNoForMhd();  // 1014
    void readData();         // 1004
    void writeData();        // 1005
    void cancelCard();       // 1017
    void readRecord();       // 1006
    void readLockRecords();  // 1007
    void test();             // 1031
    void quit();             // 2

    const TorvaneFields& fields() const { return fields_; }

    // One lock record "type|second|time" as its list line (GBK bytes).
    static QByteArray recordLine(const QByteArray& record);

private:
    // True when the job ran; otherwise the clerk has been told it could not.
    template <class T>
    bool ran(const kd::Result<T>& result);
    void plainCommand(kd::Result<kd::enc::Outcome> (kd::enc::IcTestLibrary::*job)(), const char* ok,
                      const char* error);
    void cardNoCommand(kd::Result<kd::enc::CardNumber> (kd::enc::IcTestLibrary::*job)());

    TorvaneView& view_;
    kd::enc::IcTestLibrary& library_;
    TorvaneFields fields_;
};

} // namespace kd::torvane
