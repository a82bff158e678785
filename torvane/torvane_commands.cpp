#include "torvane/torvane_commands.h"

#include <QStringEncoder>

#include <array>
#include <cstring>

namespace {

// The library's signatures: 32-bit int results and arguments, narrow buffers.
using VoidFn = int(KD_ENCODER_CALL*)();
using CardFn = int(KD_ENCODER_CALL*)(char* card, int beep);
using DataCardFn = int(KD_ENCODER_CALL*)(char* data, char* card, int beep);
using ReadRecordFn = int(KD_ENCODER_CALL*)(char*, char*, char*, char*, int beep);
using RoomFn = int(KD_ENCODER_CALL*)(char* room);
using OneRecordFn = int(KD_ENCODER_CALL*)(int index, char* record);

constexpr int kBufferSize = 100;
constexpr int kBeep = 1;

// Every call gets fresh zero-filled buffers; nothing carries over.
struct Buffer {
    std::array<char, kBufferSize> bytes{};
    char* data() { return bytes.data(); }
    // Up to the first zero byte, and never past the buffer even if the
    // library left no terminator.
    QByteArray text() const { return QByteArray(bytes.data(), qstrnlen(bytes.data(), kBufferSize)); }
};

// Texts the commands put into fields are in the system code page, like the
// library's own texts.
QByteArray gbk(const QString& text)
{
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

QString withCode(const char* prefix, int code)
{
    return QString::fromUtf8(prefix) + QString::number(code);
}

const QString kLookupFailed = QStringLiteral("DLL中函数寻找失败");

bool isLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool isTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

} // namespace

TorvaneCommands::TorvaneCommands(TorvaneDialog& dialog, EncoderLibrary& library)
    : dialog_(dialog), library_(library)
{
}

template <typename Fn>
Fn TorvaneCommands::find(const char* name)
{
    void* symbol = library_.isLoaded() ? library_.lookup(name) : nullptr;
    if (symbol == nullptr) {
        dialog_.message(kLookupFailed);
        return nullptr;
    }
    return reinterpret_cast<Fn>(symbol);
}

void TorvaneCommands::initDialog()
{
    if (!library_.load())
        dialog_.message(QStringLiteral("DLL加载失败"));
    fields_.m_strWriteData = QByteArrayLiteral("T0|R1-1-1|D1503190826|O1503201400|L0");
    dialog_.show(fields_);
}

void TorvaneCommands::simpleCommand(const char* name, const char* ok, const char* error)
{
    auto fn = find<VoidFn>(name);
    if (!fn)
        return;
    dialog_.message(QString::fromUtf8(fn() == 0 ? ok : error));
}

void TorvaneCommands::openPort() { simpleCommand("OpenPort", "Open OK", "Open Error"); }
void TorvaneCommands::closePort() { simpleCommand("ClosePort", "Close OK", "Close Error"); }
void TorvaneCommands::beepNow() { simpleCommand("BeepNow", "BeepNow OK", "BeepNow Error"); }

void TorvaneCommands::cardNoCommand(const char* name)
{
    auto fn = find<CardFn>(name);
    if (!fn)
        return;
    Buffer card;
    const int r = fn(card.data(), kBeep);
    if (r != 0) {
        dialog_.message(withCode("GetCardNo失败，错误码：", r));
        return;
    }
    fields_.m_strCardNo = card.text();
    dialog_.show(fields_);
}

void TorvaneCommands::getCardNo() { cardNoCommand("GetCardNo"); }
void TorvaneCommands::getCardNoForMhd() { cardNoCommand("GetCardNoForMHD"); }

void TorvaneCommands::readData()
{
    auto fn = find<DataCardFn>("ReadData");
    if (!fn)
        return;
    Buffer data;
    Buffer card;
    const int r = fn(data.data(), card.data(), kBeep);
    if (r == 7) {
        dialog_.message(QStringLiteral("新卡"));
        return;
    }
    if (r != 0) {
        dialog_.message(withCode("ReadData失败，错误码：", r));
        return;
    }
    fields_.m_strCardNo = card.text();
    fields_.m_strReadData = data.text();
    dialog_.show(fields_);
}

void TorvaneCommands::writeData()
{
    dialog_.save(fields_);
    fields_.m_strWriteData = fields_.m_strWriteData.trimmed();
    if (fields_.m_strWriteData.isEmpty()) {
        dialog_.message(QStringLiteral("写入内容不能为空"));
        return;
    }
    // Cutting would write a different card than the one asked for, so a
    // text that cannot fit with its terminator is refused instead.
    if (fields_.m_strWriteData.size() > kMaxWriteBytes) {
        dialog_.message(QStringLiteral("写入内容过长（最多%1字节）").arg(kMaxWriteBytes));
        return;
    }
    auto fn = find<DataCardFn>("IssueData");
    if (!fn)
        return;
    Buffer data;
    Buffer card;
    std::memcpy(data.data(), fields_.m_strWriteData.constData(), size_t(fields_.m_strWriteData.size()));
    const int r = fn(data.data(), card.data(), kBeep);
    if (r != 0) {
        dialog_.message(withCode("WriteData失败，错误码：", r));
        return;
    }
    fields_.m_strCardNo = card.text();
    dialog_.message(QStringLiteral("WriteData成功"));
    dialog_.show(fields_);
}

void TorvaneCommands::cancelCard()
{
    auto fn = find<CardFn>("CancelCard");
    if (!fn)
        return;
    Buffer card;
    const int r = fn(card.data(), kBeep);
    if (r != 0) {
        dialog_.message(withCode("CancelCard失败，错误码：", r));
        return;
    }
    fields_.m_strCardNo = card.text();
    dialog_.message(QStringLiteral("CancelCard 成功"));
    dialog_.show(fields_);
}

void TorvaneCommands::readRecord()
{
    auto fn = find<ReadRecordFn>("ReadRecord");
    if (!fn)
        return;
    Buffer power;
    Buffer door;
    Buffer extra;
    Buffer card;
    const int r = fn(power.data(), door.data(), extra.data(), card.data(), kBeep);
    if (r != 0) {
        dialog_.message(withCode("ReadData失败，错误码：", r));
        return;
    }
    fields_.m_strCardNo = card.text();
    fields_.m_strPowerRecord = power.text();
    fields_.m_strDoorRecord = door.text();
    fields_.m_strExtraRecord = extra.text();
    dialog_.show(fields_);
}

void TorvaneCommands::readLockRecords()
{
    dialog_.save(fields_);
    fields_.m_strRecordList.clear();
    fields_.m_strRoomNo.clear();

    auto room = find<RoomFn>("GetRoomFor70");
    if (!room)
        return;
    Buffer roomBuffer;
    const int r = room(roomBuffer.data());
    if (r != 0) {
        dialog_.message(withCode("错误码：", r));
        return;
    }
    fields_.m_strRoomNo = roomBuffer.text();

    auto one = find<OneRecordFn>("GetOneRecordFor70");
    if (!one)
        return;
    int count = 0;
    for (int index = 1; index <= kLastRecordIndex; ++index) {
        Buffer record;
        if (one(index, record.data()) != 0)
            continue; // an empty or unreadable slot is simply not listed
        ++count;
        fields_.m_strRecordList += recordLine(record.text());
    }
    fields_.m_strRecordCount = gbk(QStringLiteral("记录数：%1").arg(count));
    dialog_.show(fields_);
}

void TorvaneCommands::test()
{
    const unsigned char value = 128;
    dialog_.message(QString::number(value / 16));
}

void TorvaneCommands::quit() { dialog_.close(); }

qsizetype TorvaneCommands::findSeparator(const QByteArray& s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (isLeadByte(c) && i + 1 < s.size() && isTrailByte(static_cast<unsigned char>(s[i + 1]))) {
            ++i; // the pair is one character; its trail byte may look like '|'
            continue;
        }
        if (c == '|')
            return i;
    }
    return -1;
}

QByteArray TorvaneCommands::recordLine(const QByteArray& record)
{
    // Without a '|' the left part is empty and the right part is the whole text.
    const auto split = [](const QByteArray& s, QByteArray& left, QByteArray& right) {
        const qsizetype p = findSeparator(s);
        left = s.left(qMax<qsizetype>(p, 0));
        right = s.right(s.size() - p - 1);
    };
    QByteArray type;
    QByteArray rest;
    QByteArray second;
    QByteArray time;
    split(record, type, rest);
    split(rest, second, time);

    static const struct {
        const char* code;
        const char* name;
    } kTypeNames[] = {
        {"0", "客人卡"}, {"3", "楼层卡"}, {"14", "领班卡"},
        {"5", "楼号卡"}, {"6", "总控卡"}, {"99", "机械钥匙"},
    };
    for (const auto& entry : kTypeNames) {
        if (type == entry.code) {
            type = gbk(QString::fromUtf8(entry.name));
            break;
        }
    }
    return type + ' ' + second + ' ' + gbk(QStringLiteral("开锁时间：")) + time + QByteArrayLiteral(" \r\n");
}
