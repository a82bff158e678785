/*
 * Carries out the tool's commands: each library job's result is checked, copied into the shared
 * fields_ and sent to the view. Failure has two levels. A Result without a value means the job
 * could not run, and ran() reports it; a value with succeeded false means the job ran and was
 * refused, and the command itself reports that, mostly with the code. Commands that take typed
 * text call save first, and fields reach the screen only through show.
 */
#include "torvane/torvane_commands.h"

#include "core/encoder/call.h"
#include "core/encoder/library.h"
#include "core/text/text.h"

#include <cstdio>

namespace kd::torvane {

namespace {

// The prefix is UTF-8 and the code is appended in decimal, so code -3 ends the message with
// "错误码：-3".
QString withCode(const char* prefix, std::int32_t code)
{
    return QString::fromUtf8(prefix) + QString::number(code);
}

const char* const kLookupFailed = "DLL中函数寻找失败";

// These three codes tell of a library that was called and misbehaved; other errors get the tool's
// fixed wording in ran() and initDialog().
bool isFault(const kd::Error& e)
{
    return e.code == kd::enc::kLibraryCrashed || e.code == kd::enc::kBufferOverrun || e.code == kd::enc::kCallTimedOut;
}

} // namespace

TorvaneCommands::TorvaneCommands(TorvaneView& view, kd::enc::IcTestLibrary& library)
    : view_(view), library_(library)
{
}

// Tests only whether the job could be run, so callers must still look at succeeded. On false the
// user has already been told, and the caller returns without a second message.
template <class T>
bool TorvaneCommands::ran(const kd::Result<T>& result)
{
    if (result)
        return true;
    // No library or no such function: the tool has always said the same.
    // What the library itself did wrong is said as it is.
    if (isFault(result.error()))
        view_.showFault(result.error());
    else
        view_.message(QString::fromUtf8(kLookupFailed));
    return false;
}

void TorvaneCommands::initDialog()
{
    if (const Status loaded = library_.load(); !loaded) {
        if (isFault(loaded.error())) {
            view_.showFault(loaded.error());
        } else {
            // The box keeps the tool's own two words; where the library was
            // looked for (or why it was refused) goes to standard error.
            std::fprintf(stderr, "Torvane: 无法加载编码器库 %s（%s）\n",
                         kd::enc::libraryFileName("NewICDll").c_str(), loaded.error().message.c_str());
            view_.message(QStringLiteral("DLL加载失败"));
        }
    }
    // Reached after a failed load too, so the dialog comes up with its default text and the later
    // commands report the trouble for themselves.
    fields_.writeData = QByteArrayLiteral("T0|R1-1-1|D1503190826|O1503201400|L0");
    view_.show(fields_);
}

// Shared path for jobs that yield nothing but success or refusal. The job is passed as a member
// pointer and called on library_; no field changes, so show is not needed.
void TorvaneCommands::plainCommand(kd::Result<kd::enc::Outcome> (kd::enc::IcTestLibrary::*job)(), const char* ok,
                                   const char* error)
{
    const auto r = (library_.*job)();
    if (!ran(r))
        return;
    view_.message(QString::fromUtf8(r->succeeded ? ok : error));
}

void TorvaneCommands::openPort() { plainCommand(&kd::enc::IcTestLibrary::openPort, "Open OK", "Open Error"); }
void TorvaneCommands::closePort() { plainCommand(&kd::enc::IcTestLibrary::closePort, "Close OK", "Close Error"); }
void TorvaneCommands::beepNow() { plainCommand(&kd::enc::IcTestLibrary::beep, "BeepNow OK", "BeepNow Error"); }

// Both card number commands come through here. On failure fields_.cardNo keeps its former value
// and the screen is left alone.
void TorvaneCommands::cardNoCommand(kd::Result<kd::enc::CardNumber> (kd::enc::IcTestLibrary::*job)())
{
    const auto r = (library_.*job)();
    if (!ran(r))
        return;
    if (!r->succeeded) {
        view_.message(withCode("GetCardNo失败，错误码：", r->code));
        return;
    }
    fields_.cardNo = r->cardNo;
    view_.show(fields_);
}

void TorvaneCommands::getCardNo() { cardNoCommand(&kd::enc::IcTestLibrary::cardNumber); }
void TorvaneCommands::getCardNoForMhd() { cardNoCommand(&kd::enc::IcTestLibrary::cardNumberForMhd); }

void TorvaneCommands::readData()
{
    const auto r = library_.readData();
    if (!ran(r))
        return;
    // Code 7 is tested before succeeded, so a new card gets its own message whichever way that
    // flag stands.
    if (r->code == 7) {
        view_.message(QStringLiteral("新卡"));
        return;
    }
    if (!r->succeeded) {
        view_.message(withCode("ReadData失败，错误码：", r->code));
        return;
    }
    fields_.cardNo = r->cardNo;
    fields_.readData = r->data;
    view_.show(fields_);
}

void TorvaneCommands::writeData()
{
    // The typed text lives in the control until save copies it; without this call the previous
    // fields_.writeData would be written.
    view_.save(fields_);
    fields_.writeData = fields_.writeData.trimmed();
    if (fields_.writeData.isEmpty()) {
        view_.message(QStringLiteral("写入内容不能为空"));
        return;
    }
    // Cutting would write a different card than the one asked for, so a
    // text that cannot fit with its terminator is refused instead.
    if (fields_.writeData.size() > kMaxWriteBytes) {
        view_.message(QStringLiteral("写入内容过长（最多%1字节）").arg(kMaxWriteBytes));
        return;
    }
    const auto r = library_.issueData(fields_.writeData);
    if (!ran(r))
        return;
    if (!r->succeeded) {
        view_.message(withCode("WriteData失败，错误码：", r->code));
        return;
    }
    fields_.cardNo = r->cardNo;
    view_.message(QStringLiteral("WriteData成功"));
    view_.show(fields_);
}

void TorvaneCommands::cancelCard()
{
    const auto r = library_.cancelCard();
    if (!ran(r))
        return;
    if (!r->succeeded) {
        view_.message(withCode("CancelCard失败，错误码：", r->code));
        return;
    }
    fields_.cardNo = r->cardNo;
    view_.message(QStringLiteral("CancelCard 成功"));
    view_.show(fields_);
}

void TorvaneCommands::readRecord()
{
    const auto r = library_.readRecord();
    if (!ran(r))
        return;
    if (!r->succeeded) {
        view_.message(withCode("ReadData失败，错误码：", r->code));
        return;
    }
    fields_.cardNo = r->cardNo;
    fields_.powerRecord = r->first;
    fields_.doorRecord = r->second;
    fields_.extraRecord = r->third;
    view_.show(fields_);
}

void TorvaneCommands::readLockRecords()
{
    // show rewrites all nine controls, so text typed since the last exchange is fetched first and
    // survives the refresh at the end.
    view_.save(fields_);
    fields_.recordList.clear();
    fields_.roomNo.clear();

    // The room is read before any record; if that fails, the cleared fields are not shown and the
    // controls keep their old texts.
    const auto room = library_.lockRoom();
    if (!ran(room))
        return;
    if (!room->succeeded) {
        view_.message(withCode("错误码：", room->code));
        return;
    }
    fields_.roomNo = room->text;

    int count = 0;
    // Slots are numbered from 1 and the last index is included, giving 210 calls. A refused slot
    // is skipped without ending the loop, so gaps do not hide later records, and count covers just
    // the listed ones.
    for (int index = 1; index <= kLastRecordIndex; ++index) {
        const auto record = library_.lockRecord(index);
        if (!ran(record))
            return;  // the reader is missing: the list stays unshown
        if (!record->succeeded)
            continue;  // an empty or unreadable slot is simply not listed
        ++count;
        fields_.recordList += recordLine(record->text);
    }
    fields_.recordCount = kd::text::toGbk(QStringLiteral("记录数：%1").arg(count));
    view_.show(fields_);
}

void TorvaneCommands::test()
{
    // Integer division gives 128 / 16 = 8, so the box shows "8".
    const unsigned char value = 128;
    view_.message(QString::number(value / 16));
}

void TorvaneCommands::quit() { view_.close(); }

// Splits twice and joins the parts with spaces: "0|5|1200" becomes "客人卡 5 开锁时间：1200 " and CR LF. A
// type code outside the table stays as it is, and any further '|' remains in the time part.
QByteArray TorvaneCommands::recordLine(const QByteArray& record)
{
    // At the first '|' that is a character of its own; without one the left
    // part is empty and the right part is the whole text.
    const auto split = [](const QByteArray& s, QByteArray& left, QByteArray& right) {
        // The position counts from 1, with 0 for not found: in "14|5|x" it is 3, so left takes two
        // bytes and right starts after the bar. A plain byte search would not do, because 0x7C can
        // also be the second byte of a GBK character.
        const qsizetype p = kd::text::positionOf(s, '|');
        left = p > 0 ? s.left(p - 1) : QByteArray();
        right = s.mid(p);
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
            // The table is UTF-8 from the source, but the line is GBK bytes, so the name is
            // converted before it is joined.
            type = kd::text::utf8ToGbk(entry.name);
            break;
        }
    }
    return type + ' ' + second + ' ' + kd::text::utf8ToGbk("开锁时间：") + time + QByteArrayLiteral(" \r\n");
}

} // namespace kd::torvane
