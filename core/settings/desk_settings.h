#pragma once
// hotel.ini's [MAIN] as the card modules use it, by meaning rather than by
// section and key: the hotel id, the lock type and the DATEMAN trace.

#include "core/result/result.h"
#include "core/settings/settings.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace kd {

class DeskSettings {
public:
    explicit DeskSettings(Settings& settings) : settings_(settings) {}

    // [MAIN] hotel, as it stands (an empty id is the caller's to judge). Read
    // at its first use and kept: one window works for one hotel, and the
    // early door-card request and start-up must name the same one. Empty
    // when hotel.ini could not be read at all; hotelIdError() says why.
    const QByteArray& hotelId();
    // Why hotelId() found no hotel.ini it could read (a FIFO, a device, a
    // file too large), naming the file and the reason; nothing when it was
    // read, or had no hotel id. A window says it once, at start-up.
    const std::optional<kd::Error>& hotelIdError();
    // [MAIN] doortype as a whole number, cut to the low 16 bits the encoder
    // library takes. Read anew at every call: the desk may change it between
    // two cards.
    std::int16_t lockType();
    // Keeps the PMS's latest answer under [MAIN] DATEMAN; a failed write names
    // the file and the reason.
    [[nodiscard]] Status traceAnswer(const QByteArray& answer);

private:
    Settings& settings_;
    std::optional<QByteArray> hotel_;
    std::optional<kd::Error> hotelError_;
};

} // namespace kd
