#include "lock/early_door_card.h"

#include <optional>
#include <utility>

namespace kd::lock {

EarlyDoorCard::EarlyDoorCard(kd::pms::Pms& inner, Show show) : inner_(inner), show_(std::move(show)) {}

EarlyDoorCard::~EarlyDoorCard()
{
    if (answer_.valid())
        answer_.wait();
}

void EarlyDoorCard::start(const QByteArray& hotel)
{
    if (hotel.isEmpty())
        return;
    hotel_ = hotel;
    answer_ = std::async(std::launch::async,
                         [this, hotel] { return inner_.ask({kd::pms::Call::GetDoorCard, hotel, {}}); });
}

void EarlyDoorCard::traceFailed(const kd::Error& error)
{
    {
        std::lock_guard lock(mutex_);
        if (holding_) {
            held_.push_back(error);
            return;
        }
    }
    show_(error);
}

kd::Result<kd::pms::Answer> EarlyDoorCard::ask(const kd::pms::Request& request)
{
    if (request.call != kd::pms::Call::GetDoorCard)
        return inner_.ask(request);
    // The early answer serves the one start-up it was asked for. A changed
    // hotel id, or a second request, goes to the PMS - after the early one
    // has ended, so the trace in hotel.ini is the latest request's.
    std::optional<kd::Result<kd::pms::Answer>> early;
    if (answer_.valid()) {
        early = answer_.get();
        if (request.hotel != hotel_)
            early.reset();
    }
    std::vector<kd::Error> held;
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
        held.swap(held_);
    }
    for (const kd::Error& e : held)
        show_(e);
    if (early)
        return std::move(*early);
    return inner_.ask(request);
}

} // namespace kd::lock
