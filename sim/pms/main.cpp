// pms-sim: a stand-in for the hotel's PMS web service, over HTTPS on
// 127.0.0.1 only. See README.md beside this file.

#include "sim/pms/certificate.h"

#include <httplib.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <csignal>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

// Doubles as the start of the route pattern in main, so a regex character put in here would change
// what matches.
const std::string basePath = "/newPms/makeCard/";

// buildOrder measures its fields in these bytes: a Chinese character takes two in GBK, so the
// default guest 张三 counts as 4 of its 12.
QByteArray toGbk(const QString& s)
{
    QStringEncoder gbk("GBK");
    return gbk.encode(s);
}

QString fromGbk(const QByteArray& s)
{
    QStringDecoder gbk("GBK");
    return gbk.decode(s);
}

std::string bytes(const QByteArray& b)
{
    return b.toStdString();
}

// What the simulator answers; changed at run time through /__sim/...
class State {
public:
    // Guards the fields below once the server runs. Handlers run on several server threads; a
    // waiting handler gives the mutex up, so control requests can still get in and change what it
    // waits for.
    std::mutex mutex;
    std::condition_variable changed;
    std::string mode = "normal";    // normal | 404 | empty | stall
    bool gbk = false;               // answer in GBK instead of UTF-8
    QString order;                  // the sample door-card order
    // Kept apart from order, so that clearing it brings the sample back without building it again.
    std::optional<QString> answer;  // a raw getDoorCard answer set by the tester
    int status = 0;                 // answer every request with this status (0: as the mode says)
    std::string location;           // and this Location header, when not empty
    std::string held;               // requests of this kind wait until it changes (empty: none)
    std::string extraLength;        // a second Content-Length header sent with every answer (empty: none)
    // Set once by the stopper thread in main. Both waits in servePms check it, so a held request
    // does not delay the end of the server.
    bool stopping = false;
};

// Every PMS request goes to stdout and, when asked, as one JSON line to the log.
class Journal {
public:
    // A failed open only leaves log_ null, so the caller has to ask usable() afterwards. An empty
    // name means no log was wanted, and record() then writes to stdout alone.
    explicit Journal(const QString& logFile)
    {
        if (!logFile.isEmpty())
            log_ = std::fopen(QFile::encodeName(logFile).constData(), "a");
    }
    ~Journal()
    {
        if (log_)
            std::fclose(log_);
    }
    // Pass the same name as to the constructor: a null log_ is a failure only when a name was
    // given.
    bool usable(const QString& logFile) const { return logFile.isEmpty() || log_; }

    void say(const std::string& line)
    {
        std::lock_guard lock(mutex_);
        std::cout << line << std::endl;
    }

    // Builds the text and the JSON entry from the request alone, without a lock, and takes mutex_
    // just for the output. Of the body only the size is kept, not its content.
    void record(const httplib::Request& req)
    {
        // The target is the request line's text as sent, query included. For a target ending in
        // "readCard?x=1" the query is "x=1"; without a question mark it is empty.
        const auto query = req.target.find('?');
        std::string text = req.method + " " + req.target + " " + req.version + "\n";
        text += "  path: " + req.path + "\n";
        text += "  query: " + (query == std::string::npos ? std::string() : req.target.substr(query + 1)) + "\n";
        // An array of name and value pairs rather than one object, because a header may come more
        // than once and an object would keep only one of them.
        QJsonArray headers;
        for (const auto& [name, value] : req.headers) {
            if (isInternal(name))
                continue;
            text += "  " + name + ": " + value + "\n";
            headers.append(QJsonObject{{QStringLiteral("name"), QString::fromStdString(name)},
                                       {QStringLiteral("value"), QString::fromStdString(value)}});
        }
        text += "  body: " + std::to_string(req.body.size()) + " bytes";

        const QJsonObject entry{
            {QStringLiteral("method"), QString::fromStdString(req.method)},
            {QStringLiteral("target"), QString::fromStdString(req.target)},
            {QStringLiteral("path"), QString::fromStdString(req.path)},
            {QStringLiteral("query"),
             QString::fromStdString(query == std::string::npos ? std::string() : req.target.substr(query + 1))},
            {QStringLiteral("version"), QString::fromStdString(req.version)},
            {QStringLiteral("headers"), headers},
            {QStringLiteral("bodyLength"), static_cast<qint64>(req.body.size())},
        };
        // One lock covers both outputs, so requests handled at the same time don't mix their lines
        // and stand in the same order on stdout and in the log.
        std::lock_guard lock(mutex_);
        std::cout << text << std::endl;
        if (log_) {
            const QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact);
            std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), log_);
            std::fputc('\n', log_);
            // Flushed after each entry, so another program can read the log while the simulator is
            // still running.
            std::fflush(log_);
        }
    }

private:
    // The server library files the peer's address among the headers.
    static bool isInternal(const std::string& name)
    {
        return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
    }

    std::mutex mutex_;
    std::FILE* log_ = nullptr;
};

struct OrderFields {
    QString nights, guest, checkout, doorCode, room;
};

// The fixed-position door-card order, built in GBK bytes so every field sits
// at its byte position however many Chinese characters come before it.
std::optional<QString> buildOrder(const OrderFields& f, QString* error)
{
    // The limits below are on encoded bytes, not characters. Nothing is cut to fit: a field that
    // is too long is refused, since it would shift all that follows it.
    const QByteArray nights = toGbk(f.nights);
    const QByteArray guest = toGbk(f.guest);
    const QByteArray checkout = f.checkout.toLatin1();
    const QByteArray door = toGbk(f.doorCode);
    const QByteArray room = toGbk(f.room);
    if (nights.size() > 5 || guest.size() > 12 || door.size() > 13 || room.size() > 4) {
        *error = QStringLiteral("--nights takes at most 5 bytes, --guest 12, --door-code 13, --room 4 (GBK)");
        return std::nullopt;
    }
    // Both checks are needed: the length keeps the later fields in place, and the parse refuses
    // impossible dates such as month 13.
    if (checkout.size() != 12 || !QDateTime::fromString(f.checkout, QStringLiteral("yyyyMMddHHmm")).isValid()) {
        *error = QStringLiteral("--checkout wants yyyymmddhhmm, e.g. 202403151200");
        return std::nullopt;
    }
    // The default code 0012030001 has 10 bytes and gets three blanks. A code of the full 13 bytes
    // gets none, and its last byte then serves as the block letter.
    const QByteArray paddedDoor = door.leftJustified(13, ' ');
    // Bytes 42-49 hold the room field, which starts on the door code's last
    // byte: after its blanks are cut, byte 1 is a block letter and bytes 2-5
    // the room. A door code ending in a blank needs the letter of its own.
    const QByteArray roomField =
        (paddedDoor.endsWith(' ') ? QByteArray(" A") + room.leftJustified(4, ' ') : room).leftJustified(7, ' ');
    // Counted from 1: nights 1-5, guest 6-17, check-out 18-29, door code 30-42, the rest 43-49.
    // With the defaults the rest is " A1203 ", so bytes 42-49 read "  A1203 " and give "A1203"
    // once the blanks are cut. The justify calls pad but don't shorten, so the 49 bytes depend on
    // the size checks above.
    const QByteArray text = nights.rightJustified(5, ' ') + guest.leftJustified(12, ' ') + checkout + paddedDoor
        + roomField;
    return fromGbk(text);
}

const char* notFoundPage =
    "<!DOCTYPE html>\n<html>\n<head><title>404 Not Found</title></head>\n"
    "<body>\n<h1>404 Not Found</h1>\n<p>找不到请求的页面。</p>\n</body>\n</html>\n";

// Encodes the body and names the matching charset from the same flag, so the two agree. It reads
// state.gbk, so the caller must hold state.mutex.
void answerText(httplib::Response& res, const State& state, const QString& text, const char* type)
{
    const std::string body = state.gbk ? bytes(toGbk(text)) : bytes(text.toUtf8());
    res.set_content(body, std::string(type) + (state.gbk ? "; charset=GBK" : "; charset=utf-8"));
}

// Logs the request, waits if told to, then picks one answer. The order of the cases sets their
// rank: stall and hold come first and only delay, a fixed status beats the mode, and the mode
// beats the answer for the kind of call.
void servePms(const httplib::Request& req, httplib::Response& res, State& state, Journal& journal)
{
    // Logged before any waiting, so a stalled request shows up at once, and before state.mutex is
    // taken, so writing the log doesn't hold up other handlers.
    journal.record(req);
    // The route lets in only paths that start with basePath, so the cut is in range. For
    // "/newPms/makeCard/readCard" the kind is "readCard".
    const std::string kind = req.path.substr(basePath.size());

    std::unique_lock lock(state.mutex);
    // The wait gives the lock up and takes it again, so the cases below see the state as it is
    // afterwards. If two minutes pass with the mode still "stall", the request goes on and is
    // answered as in normal mode.
    if (state.mode == "stall") {
        // Hold the request until told otherwise; the client's time-out ends it.
        state.changed.wait_for(lock, std::chrono::minutes(2),
                               [&state] { return state.mode != "stall" || state.stopping; });
    }
    // Checked after the stall, so a request let go there can be held again here. An empty held
    // must not match: a path that ends at basePath has an empty kind.
    if (!state.held.empty() && state.held == kind) {
        // One kind of request held (a slow saveRoomNo, say) while the others go through.
        state.changed.wait_for(lock, std::chrono::minutes(2),
                               [&state, &kind] { return state.held != kind || state.stopping; });
    }
    // Applies to unknown kinds as well, since the kind is not looked at before this.
    if (state.status != 0) {
        res.status = state.status;
        if (!state.location.empty())
            res.set_header("Location", state.location);
        // 1xx, 204 and 304 answers carry no body.
        if (state.status >= 200 && state.status != 204 && state.status != 304)
            answerText(res, state, QStringLiteral("status %1 page").arg(state.status), "text/plain");
    } else if (state.mode == "404") {
        res.status = 404;
        answerText(res, state, QString::fromUtf8(notFoundPage), "text/html");
    } else if (state.mode == "empty") {
        answerText(res, state, QString(), "text/plain");
    } else if (kind == "getDoorCard") {
        // A text set by the tester wins over the sample order, even when that text is empty, as
        // --order-text allows.
        answerText(res, state, state.answer.value_or(state.order), "text/plain");
    } else if (kind == "readCard" || kind == "saveRoomNo") {
        answerText(res, state, QStringLiteral("OK"), "text/plain");
    } else {
        res.status = 404;
        answerText(res, state, QString::fromUtf8(notFoundPage), "text/html");
    }
    // Beside the one the server writes for the body: an answer whose size
    // cannot be told.
    if (!state.extraLength.empty())
        res.set_header("Content-Length", state.extraLength);
}

// Changes the state for later answers and wakes the waiting requests to look at it again. A
// refused value returns before anything is changed or anyone is woken. The lock is held to the
// end, so a handler sees a change whole, such as a status with its location.
void serveControl(const httplib::Request& req, httplib::Response& res, State& state, Journal& journal)
{
    const std::string what = req.path.substr(std::string("/__sim/").size());
    std::lock_guard lock(state.mutex);
    if (what == "mode") {
        const std::string m = req.get_param_value("m");
        if (m != "normal" && m != "404" && m != "empty" && m != "stall") {
            res.status = 400;
            res.set_content("mode is one of normal, 404, empty, stall\n", "text/plain");
            return;
        }
        state.mode = m;
    } else if (what == "charset") {
        const QString c = QString::fromStdString(req.get_param_value("c")).toLower();
        if (c != QLatin1String("gbk") && c != QLatin1String("utf-8")) {
            res.status = 400;
            res.set_content("charset is utf-8 or gbk\n", "text/plain");
            return;
        }
        state.gbk = c == QLatin1String("gbk");
    } else if (what == "status") {
        // Every request answered with this status (and Location); 0 brings the mode's answers back.
        const std::string code = req.get_param_value("code");
        const int value = std::atoi(code.c_str());
        // An empty code is refused by name, because atoi turns it into 0, which would clear the
        // status.
        if (code.empty() || (value != 0 && (value < 100 || value > 599))) {
            res.status = 400;
            res.set_content("code is 0 or an HTTP status 100..599\n", "text/plain");
            return;
        }
        state.status = value;
        // Replaced on every call: leaving the parameter out gives an empty text and so drops an
        // earlier Location.
        state.location = req.get_param_value("location");
    } else if (what == "hold") {
        // Requests of this kind wait until another (or none) is held.
        state.held = req.get_param_value("call");
    } else if (what == "length") {
        // Every answer carries a second Content-Length header with this value; empty: none.
        const std::string value = req.get_param_value("extra");
        // An empty value passes this test and turns the extra header off.
        if (value.find_first_not_of("0123456789") != std::string::npos) {
            res.status = 400;
            res.set_content("extra is a number of bytes, or empty\n", "text/plain");
            return;
        }
        state.extraLength = value;
    } else if (what == "answer") {
        // The body (UTF-8) becomes the getDoorCard answer; an empty one brings the sample order back.
        if (req.body.empty())
            state.answer.reset();
        else
            state.answer = QString::fromStdString(req.body);
    } else {
        res.status = 404;
        res.set_content("unknown control\n", "text/plain");
        return;
    }
    // All waiters are woken, as they may wait for different things; each checks its own condition
    // and sleeps on if it doesn't hold. They go on only once this handler gives up the lock.
    state.changed.notify_all();
    // The target after the path is the query with its question mark, so a mode change reads
    // "control: mode ?m=stall (0 bytes)". Journal takes its own mutex and doesn't touch State, so
    // calling it under this lock cannot deadlock.
    journal.say("control: " + what + " " + req.target.substr(req.path.size()) + " (" + std::to_string(req.body.size())
                + " bytes)");
    res.set_content("OK\n", "text/plain");
}

} // namespace

int main(int argc, char** argv)
{
    // Ctrl-C and termination stop the server cleanly, so a temporary state
    // folder is removed; a thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must come before any thread is started: new threads inherit the mask, which leaves these
    // signals to the sigwait below. In a thread without the mask they would end the process at
    // once.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client that gives up, as in stall mode, closes its socket; writing to it must give an
    // error and not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pms-sim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A PMS stand-in over HTTPS on 127.0.0.1 for keydesk demos and tests."));
    parser.addHelpOption();
    const QDate today = QDate::currentDate();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: any free one)."),
                                  QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption stateDir(QStringLiteral("state-dir"),
                                      QStringLiteral("Folder for the certificate (default: a temporary one)."),
                                      QStringLiteral("dir"));
    const QCommandLineOption certFile(QStringLiteral("cert"), QStringLiteral("Use this PEM certificate."),
                                      QStringLiteral("file"));
    const QCommandLineOption keyFile(QStringLiteral("key"), QStringLiteral("Use this PEM private key."),
                                     QStringLiteral("file"));
    const QCommandLineOption names(QStringLiteral("san"), QStringLiteral("Names of the made certificate."),
                                   QStringLiteral("list"), QStringLiteral("IP:127.0.0.1,DNS:localhost"));
    const QCommandLineOption room(QStringLiteral("room"), QStringLiteral("Room number (up to 4 bytes)."),
                                  QStringLiteral("text"), QStringLiteral("1203"));
    const QCommandLineOption nights(QStringLiteral("nights"), QStringLiteral("Nights (up to 5 bytes, e.g. 2 or 1.5)."),
                                    QStringLiteral("text"), QStringLiteral("2"));
    const QCommandLineOption checkout(
        QStringLiteral("checkout"), QStringLiteral("Check-out, yyyymmddhhmm (default: in 2 days at 12:00)."),
        QStringLiteral("when"), today.addDays(2).toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("1200"));
    const QCommandLineOption doorCode(QStringLiteral("door-code"),
                                      QStringLiteral("Door code (up to 13 bytes, padded with blanks)."),
                                      QStringLiteral("text"), QStringLiteral("0012030001"));
    const QCommandLineOption guest(QStringLiteral("guest"), QStringLiteral("Bytes 6-17 of the order (up to 12 bytes)."),
                                   QStringLiteral("text"), QStringLiteral("张三"));
    const QCommandLineOption orderText(QStringLiteral("order-text"),
                                       QStringLiteral("Answer getDoorCard with this text instead."),
                                       QStringLiteral("text"));
    const QCommandLineOption mode(QStringLiteral("mode"), QStringLiteral("normal, 404, empty or stall."),
                                  QStringLiteral("mode"), QStringLiteral("normal"));
    const QCommandLineOption charset(QStringLiteral("charset"), QStringLiteral("Answer charset: utf-8 or gbk."),
                                     QStringLiteral("name"), QStringLiteral("utf-8"));
    const QCommandLineOption logFile(QStringLiteral("log"), QStringLiteral("Append each request as a JSON line."),
                                     QStringLiteral("file"));
    parser.addOptions({port, stateDir, certFile, keyFile, names, room, nights, checkout, doorCode, guest, orderText,
                       mode, charset, logFile});
    // Ends the program here on --help or an unknown option, before any file or folder is made.
    parser.process(app);

    // Only prints and gives the exit code; the caller has to return it.
    auto fail = [](const QString& message) {
        std::cerr << "pms-sim: " << message.toStdString() << std::endl;
        return 2;
    };

    // State and journal are declared before the server and the stopper thread, which use them by
    // reference, so they are destroyed after both.
    State state;
    QString problem;
    // Built and checked even when --order-text is given, because an empty "answer" control goes
    // back to it.
    const auto order = buildOrder({parser.value(nights), parser.value(guest), parser.value(checkout),
                                   parser.value(doorCode), parser.value(room)},
                                  &problem);
    if (!order)
        return fail(problem);
    state.order = *order;
    if (parser.isSet(orderText))
        state.answer = parser.value(orderText);
    // No lock is needed yet, as the other threads start further down.
    state.mode = parser.value(mode).toStdString();
    if (state.mode != "normal" && state.mode != "404" && state.mode != "empty" && state.mode != "stall")
        return fail(QStringLiteral("--mode is one of normal, 404, empty, stall"));
    const QString cs = parser.value(charset).toLower();
    if (cs != QLatin1String("utf-8") && cs != QLatin1String("gbk"))
        return fail(QStringLiteral("--charset is utf-8 or gbk"));
    state.gbk = cs == QLatin1String("gbk");
    bool portOk = false;
    const int portNumber = parser.value(port).toInt(&portOk);
    if (!portOk || portNumber < 0 || portNumber > 65535)
        return fail(QStringLiteral("--port wants 0-65535"));

    // The certificate: given, or made afresh on every start.
    std::unique_ptr<QTemporaryDir> scratch;
    QString folder = parser.value(stateDir);
    QString cert = parser.value(certFile);
    QString key = parser.value(keyFile);
    // True when just one of the two is given.
    if (cert.isEmpty() != key.isEmpty())
        return fail(QStringLiteral("--cert and --key go together"));
    // --state-dir and --san matter only on this path; with --cert and --key the given files are
    // used as they are.
    if (cert.isEmpty()) {
        if (folder.isEmpty()) {
            // Held by scratch until main returns, and its destructor then removes the folder with
            // the certificate and key. That is why a signal has to lead to a normal return.
            scratch = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/pms-sim-XXXXXX"));
            if (!scratch->isValid())
                return fail(QStringLiteral("cannot make a temporary folder"));
            folder = scratch->path();
        }
        if (!QDir().mkpath(folder))
            return fail(QStringLiteral("cannot make ") + folder);
        cert = QDir(folder).absoluteFilePath(QStringLiteral("pms-sim-cert.pem"));
        key = QDir(folder).absoluteFilePath(QStringLiteral("pms-sim-key.pem"));
        const std::string made = pmssim::makeSelfSigned(QFile::encodeName(cert).toStdString(),
                                                         QFile::encodeName(key).toStdString(),
                                                         parser.value(names).toStdString());
        if (!made.empty())
            return fail(QString::fromStdString(made));
    }
    // Made absolute because the path is printed below for another program, which may run in a
    // different folder.
    cert = QFileInfo(cert).absoluteFilePath();

    Journal journal(parser.value(logFile));
    if (!journal.usable(parser.value(logFile)))
        return fail(QStringLiteral("cannot open ") + parser.value(logFile));

    // The constructor loads both files, so they must be complete by now; is_valid tells whether
    // that worked.
    httplib::SSLServer server(QFile::encodeName(cert).constData(), QFile::encodeName(key).constData());
    if (!server.is_valid())
        return fail(QStringLiteral("cannot use the certificate ") + cert);

    server.set_tcp_nodelay(true);  // no 40 ms pauses between small writes

    const std::string pmsRoute = basePath + "[^/]*";
    auto pms = [&state, &journal](const httplib::Request& req, httplib::Response& res) {
        servePms(req, res, state, journal);
    };
    auto other = [&journal](const httplib::Request& req, httplib::Response& res) {
        journal.record(req);
        res.status = 404;
        res.set_content(notFoundPage, "text/html; charset=utf-8");
    };
    server.Get(pmsRoute, pms);
    server.Post(pmsRoute, pms);
    // Control calls are POST only. A GET to the same path falls through to the 404 page and
    // changes nothing.
    server.Post("/__sim/[a-z]+", [&state, &journal](const httplib::Request& req, httplib::Response& res) {
        serveControl(req, res, state, journal);
    });
    // httplib takes the first route that matches, in the order they were added, so these
    // catch-alls must stay last.
    server.Get(".*", other);
    server.Post(".*", other);

    // Only ever the loopback address.
    const int bound = portNumber == 0 ? server.bind_to_any_port("127.0.0.1")
                                      : (server.bind_to_port("127.0.0.1", portNumber) ? portNumber : -1);
    // Both ways of binding come down to one test: a failure gives -1, a success the real port.
    if (bound <= 0)
        return fail(QStringLiteral("cannot listen on 127.0.0.1:") + parser.value(port));

    // Printed after binding, since with --port 0 the number isn't known before. std::endl flushes,
    // so a script that started the simulator through a pipe can read the address at once.
    std::cout << "pms-sim listening on https://127.0.0.1:" << bound << basePath << std::endl;
    std::cout << "PMS_CA_FILE=" << QFile::encodeName(cert).toStdString() << std::endl;

    // Waits for a stop signal, then lets held requests go before it stops the server.
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        {
            // Set under the mutex, so a request that has just found stopping false cannot miss the
            // wake-up that follows.
            std::lock_guard lock(state.mutex);
            state.stopping = true;
        }
        state.changed.notify_all();
        server.stop();
    });
    // Blocks main while the server runs; server.stop() in the stopper thread makes it return.
    server.listen_after_bind();
    // Normally back here after a signal; otherwise wake the waiting thread.
    bool signalled = false;
    {
        std::lock_guard lock(state.mutex);
        signalled = state.stopping;
    }
    // If listening ended by itself, the stopper still sits in sigwait and join would hang. The
    // signal is blocked in all threads, so it only wakes the stopper and doesn't end the process.
    if (!signalled)
        kill(getpid(), SIGTERM);
    // Must come before main returns: the thread uses locals of main, and destroying a joinable
    // std::thread calls std::terminate.
    stopper.join();
    journal.say("pms-sim stopped");
    return 0;
}
