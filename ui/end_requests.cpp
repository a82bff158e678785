/*
 * Watches the process's end-request handle from the event loop, so a request becomes an ordinary
 * call there.
 */
#include "ui/end_requests.h"

#include "core/platform/process.h"

#include <QObject>
#include <QSocketNotifier>

namespace kd::ui {

void whenAskedToEnd(QObject* context, std::function<void(int signal)> ended)
{
    const kd::platform::NativeHandle requests = kd::platform::endRequests();
    if (requests == kd::platform::kNoHandle)
        return;
    auto* notifier = new QSocketNotifier(static_cast<qintptr>(requests), QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [ended = std::move(ended)] {
        // A zero means no request was waiting, and ended is not called.
        if (const int signal = kd::platform::takeEndRequest(); signal != 0)
            ended(signal);
    });
}

} // namespace kd::ui
