#pragma once
// The settings seam the window commands are written against.

#include <QByteArray>
#include <QString>

namespace kd {

class Settings {
public:
    virtual ~Settings() = default;
    virtual QByteArray read(const QByteArray& section, const QByteArray& key,
                            const QByteArray& defaultValue) = 0;
    // The result is not examined by any caller; a failed write is harmless.
    virtual void write(const QByteArray& section, const QByteArray& key,
                       const QByteArray& value) = 0;
};

// hotel.ini (or another profile file) through kd::profile.
class IniSettings : public Settings {
public:
    explicit IniSettings(QString file = QStringLiteral("hotel.ini"));
    QByteArray read(const QByteArray& section, const QByteArray& key,
                    const QByteArray& defaultValue) override;
    void write(const QByteArray& section, const QByteArray& key,
               const QByteArray& value) override;
    const QString& file() const { return file_; }

private:
    QString file_;
};

} // namespace kd
