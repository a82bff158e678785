#pragma once
// Sets or unsets one environment variable for a scope, restoring it after.

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace kdtest {

class EnvGuard {
public:
    EnvGuard(const char* name, std::optional<QByteArray> value) : name_(name)
    {
        if (qEnvironmentVariableIsSet(name))
            old_ = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvGuard()
    {
        if (old_)
            qputenv(name_, *old_);
        else
            qunsetenv(name_);
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    const char* name_;
    std::optional<QByteArray> old_;
};

} // namespace kdtest
