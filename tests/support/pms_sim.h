#pragma once
// Runs pms-sim for a test: HTTPS on 127.0.0.1, a free port, a fresh
// self-signed certificate and a request log, all in a temporary folder.
//
//     kd::test::PmsSim sim;
//     ASSERT_TRUE(sim.isRunning()) << sim.error().toStdString();
//     auto pms = kd::pms::makeExchange(settings, sim.config());
//     ...
//     ASSERT_EQ(sim.requests().size(), 1u);
//     EXPECT_EQ(sim.requests()[0].target, "/newPms/makeCard/getDoorCard?hotelid=H001");
//
// For a program under test, pass baseUrl() and caFile() as PMS_BASE_URL and
// PMS_CA_FILE. The simulator ends with this object, and with the test process
// should that die first. Needs a QCoreApplication.

#include "core/pms/pms.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace kd::test {

class PmsSim {
public:
    // One request as the simulator received it.
    struct Request {
        QByteArray method;   // "GET", "POST"
        QByteArray target;   // path and query exactly as sent
        QByteArray path;     // decoded path
        QByteArray query;    // as sent, without "?"
        QByteArray version;  // "HTTP/1.1"
        std::vector<std::pair<QByteArray, QByteArray>> headers;  // names as sent
        qint64 bodyLength = 0;
        // Values of the headers called `name`, compared without letter case.
        std::vector<QByteArray> header(const QByteArray& name) const;
    };

    // `extraArgs` go to pms-sim as they are, e.g. {"--charset", "gbk"} or
    // {"--san", "DNS:elsewhere.invalid"}.
    explicit PmsSim(const QStringList& extraArgs = {});
    ~PmsSim();
    PmsSim(const PmsSim&) = delete;
    PmsSim& operator=(const PmsSim&) = delete;

    bool isRunning() const;
    QString error() const { return error_; }  // why it did not start

    QString baseUrl() const { return baseUrl_; }  // "https://127.0.0.1:<port>/newPms/makeCard/"
    QString caFile() const { return caFile_; }    // the certificate to trust
    int port() const { return port_; }
    kd::pms::Config config(long timeoutMs = 15000) const { return {baseUrl_, caFile_, timeoutMs}; }

    // Run-time switches; each returns once the simulator has taken it.
    bool setMode(const QString& mode);        // normal | 404 | empty | stall
    bool setCharset(const QString& charset);  // utf-8 | gbk
    bool setAnswer(const QByteArray& utf8);   // getDoorCard answer; empty: the sample order again
    // Every request answered with `code` (and a Location header when given); 0: normal answers again.
    bool setStatus(int code, const QByteArray& location = {});
    // Requests of this kind ("saveRoomNo") wait until another kind, or none, is held.
    bool hold(const QByteArray& call);
    // Every answer carries a second Content-Length header with this value; empty: none.
    bool setExtraLength(const QByteArray& bytes);

    std::vector<Request> requests() const;  // PMS requests so far, oldest first
    void clearRequests();

private:
    bool control(const QByteArray& pathAndQuery, const QByteArray& body = {});

    QTemporaryDir dir_;
    QProcess process_;
    QString error_;
    QString baseUrl_;
    QString caFile_;
    int port_ = 0;
};

} // namespace kd::test
