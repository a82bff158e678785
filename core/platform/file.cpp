#include "core/platform/file.h"

#include "core/platform/system_error.h"

namespace kd::platform {

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        (void)close();
        native_ = other.release();
    }
    return *this;
}

int readAll(const File& f, std::string& out)
{
    out.clear();
    char buffer[65536];
    for (;;) {
        const long long n = readAt(f, buffer, sizeof buffer, out.size());
        if (n < 0)
            return lastError();
        if (n == 0)
            return 0;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace kd::platform
