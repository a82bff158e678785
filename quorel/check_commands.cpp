#include "quorel/check_commands.h"

#include "core/records/forms.h"
#include "core/text/text.h"

#include <cstdint>

namespace kd::quorel {

namespace {
// The buffers handed to the library for output.
constexpr qsizetype kBufferLength = 100;

const QByteArray kMain = QByteArrayLiteral("MAIN");
} // namespace

CheckCommands::CheckCommands(kd::app::Application& app, kd::Settings& settings,
                             kd::enc::LockEncoder& encoder, CheckView& view)
    : app_(app), settings_(settings), encoder_(encoder), view_(view),
      dw_1_(kd::records::dw_iclock_card_check())
{
}

void CheckCommands::open()
{
    app_.globals.ls_hotel = settings_.read(kMain, QByteArrayLiteral("hotel"), QByteArray());
    // The hidden form only mirrors the other card windows; nothing reads it.
    dw_1_.setTransaction(app_.sqlca);
    dw_1_.insertRow();
}

bool CheckCommands::reportIfNotCalled(const kd::enc::CallResult& result)
{
    if (result.called)
        return false;
    view_.message(QStringLiteral("信息"), result.error);
    return true;
}

bool CheckCommands::prepareEncoder()
{
    // Read anew every time, so an edited hotel.ini counts at the next command.
    const std::int32_t ld_type =
        kd::text::toLong(settings_.read(kMain, QByteArrayLiteral("doortype"), QByteArray()));
    // The configuration result is deliberately not examined: a wrong lock type
    // shows up as a failed read or cancel.
    if (reportIfNotCalled(encoder_.configuration(kd::text::lowWord(ld_type))))
        return false;
    sroom_ = kd::text::blanks(kBufferLength);
    sintime_ = kd::text::blanks(kBufferLength);
    souttime_ = kd::text::blanks(kBufferLength);
    scardno_ = kd::text::blanks(kBufferLength);
    return true;
}

void CheckCommands::readCard()
{
    if (!prepareEncoder())
        return;
    const kd::enc::CallResult iret = encoder_.readGuestCard(scardno_, sroom_, sintime_, souttime_);
    if (reportIfNotCalled(iret) || iret.value != 1)
        return;
    // Values exactly as the library returned them, blanks included; each is
    // decoded on its own so a stray byte cannot swallow a line feed.
    const QString text = QStringLiteral("卡号：") + kd::text::fromGbk(scardno_)
                         + QStringLiteral("\n房号：") + kd::text::fromGbk(sroom_)
                         + QStringLiteral("\n入住时间：") + kd::text::fromGbk(sintime_)
                         + QStringLiteral("\n预离时间：") + kd::text::fromGbk(souttime_);
    view_.message(QStringLiteral("卡片信息"), text);
    view_.setCancelButtonEnabled(true);
}

void CheckCommands::cancelCard()
{
    if (!prepareEncoder())
        return;
    const kd::enc::CallResult iret = encoder_.cancelCard(scardno_);
    if (reportIfNotCalled(iret) || iret.value != 1)
        return;
    view_.message(QStringLiteral("卡片信息"), QStringLiteral("注销成功!"));
}

void CheckCommands::close() { view_.closeWindow(); }

} // namespace kd::quorel
