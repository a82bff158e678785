#pragma once
// The settings seam the window commands are written against.

#include "core/result/result.h"

#include <QByteArray>
#include <QString>

namespace kd {

class Settings {
public:
    virtual ~Settings() = default;
    virtual QByteArray read(const QByteArray& section, const QByteArray& key,
                            const QByteArray& defaultValue) = 0;
    // read(), or why the file could not be read at all (not a regular file,
    // too large): the error names the file and the reason. A missing file or
    // key is no error but the default. Settings that cannot fail so keep
    // this one as it is.
    virtual Result<QByteArray> readValue(const QByteArray& section, const QByteArray& key,
                                         const QByteArray& defaultValue)
    {
        return read(section, key, defaultValue);
    }
    // A failed write names the file and the reason.
    [[nodiscard]] virtual Status write(const QByteArray& section, const QByteArray& key,
                                       const QByteArray& value) = 0;
};

// hotel.ini (or another profile file) through kd::profile.
class IniSettings : public Settings {
public:
    explicit IniSettings(QString file = QStringLiteral("hotel.ini"));
    QByteArray read(const QByteArray& section, const QByteArray& key,
                    const QByteArray& defaultValue) override;
    Result<QByteArray> readValue(const QByteArray& section, const QByteArray& key,
                                 const QByteArray& defaultValue) override;
    [[nodiscard]] Status write(const QByteArray& section, const QByteArray& key,
                               const QByteArray& value) override;
    const QString& file() const { return file_; }

private:
    QString file_;
};

} // namespace kd
