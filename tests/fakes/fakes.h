#pragma once
// One fake of each seam the window commands are written against, shared by
// all command tests. Each records what it was asked and answers what the test
// scripted.

#include "core/encoder/encoders.h"
#include "core/pms/pms.h"
#include "core/settings/settings.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <optional>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kd::fakes {

// Settings held in memory: (section, key) -> value, names compared as given.
class FakeSettings : public kd::Settings {
public:
    std::map<std::pair<QByteArray, QByteArray>, QByteArray> values;
    std::vector<std::pair<QByteArray, QByteArray>> reads;  // (section, key) in order
    std::vector<std::tuple<QByteArray, QByteArray, QByteArray>> writes;

    void set(const QByteArray& section, const QByteArray& key, const QByteArray& value)
    {
        values[{section, key}] = value;
    }
    QByteArray read(const QByteArray& section, const QByteArray& key,
                    const QByteArray& defaultValue) override
    {
        reads.emplace_back(section, key);
        auto it = values.find({section, key});
        return it == values.end() ? defaultValue : it->second;
    }
    kd::Status write(const QByteArray& section, const QByteArray& key, const QByteArray& value) override
    {
        writes.emplace_back(section, key, value);
        if (writeError)
            return *writeError;
        values[{section, key}] = value;
        return {};
    }
    std::optional<kd::Error> writeError;  // every write fails with this when set
};

// A PMS that answers from a queue (or a default answer) and records requests.
// Like the real exchange it writes a received answer under DATEMAN when given
// settings to write to.
class FakePms : public kd::pms::Pms {
public:
    struct Request {
        kd::pms::Method method;
        kd::pms::RequestKind kind;
        std::vector<QByteArray> values;
    };
    std::vector<Request> requests;
    std::deque<kd::pms::Answer> answers;
    kd::pms::Answer defaultAnswer{true, QByteArray(), 200, QString(), QString()};
    kd::Settings* settings = nullptr;

    static kd::pms::Answer ok(QByteArray text) { return {true, std::move(text), 200, QString(), QString()}; }
    static kd::pms::Answer failed(QString error) { return {false, QByteArray(), 0, std::move(error), QString()}; }

    kd::pms::Answer exchange(kd::pms::Method method, kd::pms::RequestKind kind,
                             const std::vector<QByteArray>& values) override
    {
        requests.push_back({method, kind, values});
        kd::pms::Answer a = defaultAnswer;
        if (!answers.empty()) {
            a = answers.front();
            answers.pop_front();
        }
        if (settings && a.httpStatus != 0) {
            if (const kd::Status traced = settings->write(QByteArrayLiteral("MAIN"), QByteArrayLiteral("DATEMAN"), a.text);
                !traced)
                a.traceError = QString::fromStdString(traced.error().message);
        }
        return a;
    }
};

// A call to a fake encoder: the function's name and the buffers as passed in.
struct EncoderCall {
    std::string function;
    std::vector<QByteArray> buffersIn;
    std::vector<int> numbers;
};

// Scripted result of one function: either a value (with optional buffer
// contents to leave behind) or "could not be called".
struct Scripted {
    std::int16_t value = 0;
    std::vector<QByteArray> buffersOut;  // empty: buffers left untouched
    QString missing;                     // non-empty: the call fails with this error
};

class FakeEncoderBase {
public:
    std::vector<EncoderCall> calls;
    std::map<std::string, std::deque<Scripted>> queued;
    std::map<std::string, Scripted> always;

    void script(const std::string& fn, Scripted s) { queued[fn].push_back(std::move(s)); }
    void setResult(const std::string& fn, std::int16_t v, std::vector<QByteArray> out = {})
    {
        always[fn] = Scripted{v, std::move(out), QString()};
    }
    void setMissing(const std::string& fn, QString error) { always[fn] = Scripted{0, {}, std::move(error)}; }
    std::vector<std::string> functionsCalled() const
    {
        std::vector<std::string> names;
        for (const auto& c : calls)
            names.push_back(c.function);
        return names;
    }

protected:
    kd::enc::CallResult run(const std::string& fn, std::int16_t defaultValue,
                            std::vector<QByteArray*> buffers, std::vector<int> numbers = {})
    {
        EncoderCall call{fn, {}, std::move(numbers)};
        for (QByteArray* b : buffers)
            call.buffersIn.push_back(*b);
        calls.push_back(call);
        Scripted s{defaultValue, {}, QString()};
        if (auto q = queued.find(fn); q != queued.end() && !q->second.empty()) {
            s = q->second.front();
            q->second.pop_front();
        } else if (auto a = always.find(fn); a != always.end()) {
            s = a->second;
        }
        if (!s.missing.isEmpty())
            return kd::enc::CallResult::fail(s.missing);
        for (size_t i = 0; i < s.buffersOut.size() && i < buffers.size(); ++i)
            *buffers[i] = s.buffersOut[i];
        return kd::enc::CallResult::ok(s.value);
    }
};

// LockSDK: every function succeeds (1) unless scripted otherwise.
class FakeLockEncoder : public kd::enc::LockEncoder, public FakeEncoderBase {
public:
    kd::enc::CallResult configuration(std::int16_t doortype) override
    {
        return run("TP_Configuration", 1, {}, {doortype});
    }
    kd::enc::CallResult makeGuestCardEx(QByteArray& scardno, QByteArray& sroom, QByteArray& sintime,
                                        QByteArray& souttime, std::int16_t iflags) override
    {
        return run("TP_MakeGuestCardEx", 1, {&scardno, &sroom, &sintime, &souttime}, {iflags});
    }
    kd::enc::CallResult readGuestCard(QByteArray& scardno, QByteArray& sroom, QByteArray& sintime,
                                      QByteArray& souttime) override
    {
        return run("TP_ReadGuestCard", 1, {&scardno, &sroom, &sintime, &souttime});
    }
    kd::enc::CallResult cancelCard(QByteArray& scardno) override
    {
        return run("TP_CancelCard", 1, {&scardno});
    }
};

// Icdll: every function succeeds (0) unless scripted otherwise.
class FakeIcEncoder : public kd::enc::IcEncoder, public FakeEncoderBase {
public:
    kd::enc::CallResult openPort() override { return run("OpenPort", 0, {}); }
    kd::enc::CallResult readData(QByteArray& scardno, QByteArray& cnum, std::int16_t nbeepflag) override
    {
        return run("ReadData", 0, {&scardno, &cnum}, {nbeepflag});
    }
    kd::enc::CallResult closePort() override { return run("ClosePort", 0, {}); }
};

} // namespace kd::fakes
