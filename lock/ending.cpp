#include "lock/ending.h"

#include "lock/lock_window.h"
#include "ui/end_requests.h"

#include <QTimer>

namespace kd::lock {

void endWhenAsked(LockWindow& window, std::chrono::milliseconds within, std::function<void(int signal)> exitNow)
{
    kd::ui::whenAskedToEnd(&window, [&window, within, exitNow = std::move(exitNow)](int signal) {
        window.close();
        // The timer goes with the window: a window that closed in time
        // ends the program the ordinary way.
        QTimer::singleShot(within, &window, [&window, exitNow, signal] {
            window.giveUpWrite(std::chrono::milliseconds(0));
            exitNow(signal);
        });
    });
}

} // namespace kd::lock
