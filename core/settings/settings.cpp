/*
 * Binds one file name to the kd::profile functions, so each read, readValue and write goes
 * straight to them with that name. No value is held between calls, and the name stays as given,
 * relative or not.
 */
#include "core/settings/settings.h"

#include "core/settings/profile.h"

#include <utility>

namespace kd {

IniSettings::IniSettings(QString file) : file_(std::move(file)) {}

QByteArray IniSettings::read(const QByteArray& section, const QByteArray& key,
                             const QByteArray& defaultValue)
{
    return profile::read(file_, section, key, defaultValue);
}

Result<QByteArray> IniSettings::readValue(const QByteArray& section, const QByteArray& key,
                                          const QByteArray& defaultValue)
{
    return profile::readValue(file_, section, key, defaultValue);
}

Status IniSettings::write(const QByteArray& section, const QByteArray& key, const QByteArray& value)
{
    return profile::write(file_, section, key, value);
}

} // namespace kd
