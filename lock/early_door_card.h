#pragma once
// The door-card order is asked for as the program starts, while Qt and the
// window are built: start-up then takes the answer from here instead of
// waiting for a whole exchange after the first paint. Every other request
// goes to the PMS as usual.
//
// A DATEMAN trace that fails while Qt is not up yet cannot be shown then; it
// is held and shown when start-up takes the answer, where the clerk would
// have seen it anyway.

#include "core/pms/pms.h"

#include <QByteArray>

#include <functional>
#include <future>
#include <mutex>
#include <vector>

namespace kd::lock {

class EarlyDoorCard final : public kd::pms::Pms {
public:
    using Show = std::function<void(const kd::Error&)>;
    // `show` puts a failure in front of the clerk once that is possible.
    EarlyDoorCard(kd::pms::Pms& inner, Show show);
    // Waits for a request still under way.
    ~EarlyDoorCard() override;

    // Starts getDoorCard(hotel) on a thread of its own; nothing for an empty
    // hotel id (start-up says so, and asks nothing).
    void start(const QByteArray& hotel);
    // For the DATEMAN trace: held while the early request is not taken yet.
    void traceFailed(const kd::Error& error);

    kd::Result<kd::pms::Answer> ask(const kd::pms::Request& request) override;

private:
    kd::pms::Pms& inner_;
    Show show_;
    QByteArray hotel_;
    std::future<kd::Result<kd::pms::Answer>> answer_;
    std::mutex mutex_;
    bool holding_ = true;
    std::vector<kd::Error> held_;
};

} // namespace kd::lock
