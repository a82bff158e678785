#pragma once
// The test tool's button commands, free of any widget: they work on the nine
// text fields, talk to the encoder library through EncoderLibrary and to the
// screen through TorvaneDialog. Field texts are narrow byte strings in the
// system code page (GBK), exactly as the library hands them over.

#include "torvane/encoder_library.h"

#include <QByteArray>
#include <QString>

// The nine texts bound to controls; every one starts empty.
struct TorvaneFields {
    QByteArray m_strCardNo;        // edit 1008
    QByteArray m_strReadData;      // edit 1009
    QByteArray m_strWriteData;     // edit 1010
    QByteArray m_strPowerRecord;   // edit 1011
    QByteArray m_strRecordList;    // edit 1012
    QByteArray m_strRoomNo;        // edit 1013
    QByteArray m_strRecordCount;   // static text 1032
    QByteArray m_strDoorRecord;    // edit 1021
    QByteArray m_strExtraRecord;   // edit 1030

    bool operator==(const TorvaneFields&) const = default;
};

// What the commands ask of the dialog. show and save always move all nine
// fields at once; nothing else synchronises fields and controls.
class TorvaneDialog {
public:
    virtual ~TorvaneDialog() = default;
    virtual void show(const TorvaneFields& fields) = 0;
    virtual void save(TorvaneFields& fields) = 0;
    // Modal box captioned "Torvane" with a single OK button.
    virtual void message(const QString& text) = 0;
    virtual void close() = 0;
};

class TorvaneCommands {
public:
    // A 100-byte buffer always ends in a zero byte, so this is the longest
    // text that can be written to a card.
    static constexpr int kMaxWriteBytes = 99;
    static constexpr int kLastRecordIndex = 210;

    TorvaneCommands(TorvaneDialog& dialog, EncoderLibrary& library);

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
    // Byte position of the first '|' that is not the trail byte of a GBK
    // double-byte character; -1 when there is none.
    static qsizetype findSeparator(const QByteArray& s);

private:
    template <typename Fn>
    Fn find(const char* name);
    void simpleCommand(const char* name, const char* ok, const char* error);
    void cardNoCommand(const char* name);

    TorvaneDialog& dialog_;
    EncoderLibrary& library_;
    TorvaneFields fields_;
};
