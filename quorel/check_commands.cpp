#include "quorel/check_commands.h"

#include "core/text/text.h"

namespace kd::quorel {

CheckCommands::CheckCommands(kd::DeskSettings& settings, kd::enc::GuestCardEncoder& encoder, CheckView& view)
    : settings_(settings), encoder_(encoder), view_(view)
{
}

void CheckCommands::open()
{
    hotel_ = settings_.hotelId();
    // Said once; the window stays, as its commands read hotel.ini anew.
    if (const std::optional<kd::Error>& unreadable = settings_.hotelIdError())
        view_.showError(*unreadable);
}

bool CheckCommands::configure()
{
    // Read anew every time, so an edited hotel.ini counts at the next command.
    // Whether the library accepts the lock type is deliberately not examined:
    // a wrong one shows up as a failed read or cancel.
    const auto configured = encoder_.configure(settings_.lockType());
    if (!configured) {
        view_.showError(configured.error());
        return false;
    }
    return true;
}

void CheckCommands::readCard()
{
    if (!configure())
        return;
    const auto read = encoder_.read();
    if (!read) {
        view_.showError(read.error());
        return;
    }
    // A card that cannot be read is passed over in silence.
    if (!read->succeeded)
        return;
    view_.showCard(read->cardNo, read->card);
    view_.setCancelButtonEnabled(true);
}

void CheckCommands::cancelCard()
{
    if (!configure())
        return;
    const auto cancelled = encoder_.cancel();
    if (!cancelled) {
        view_.showError(cancelled.error());
        return;
    }
    if (cancelled->succeeded)
        view_.showCancelled();
}

void CheckCommands::close() { view_.closeWindow(); }

} // namespace kd::quorel
