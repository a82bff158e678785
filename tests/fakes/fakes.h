#pragma once
// One fake of each seam the window commands are written against, shared by
// all command tests. Each records what it was asked and answers what the test
// scripted. The fakes work at job level: the makers' buffers and codes are
// the bindings' business and are tested there.

#include "core/encoder/call.h"
#include "core/encoder/jobs.h"
#include "core/pms/pms.h"
#include "core/settings/settings.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kd::fakes {

// Settings held in memory: (section, key) -> value, names compared as given.
class FakeSettings : public kd::Settings {
public:
    std::map<std::pair<QByteArray, QByteArray>, QByteArray> values;
    std::vector<std::pair<QByteArray, QByteArray>> reads;
    std::vector<std::tuple<QByteArray, QByteArray, QByteArray>> writes;
    std::optional<kd::Error> writeError;  // every write fails with this when set
    std::optional<kd::Error> readError;   // every readValue fails with this when set

    void set(const QByteArray& section, const QByteArray& key, const QByteArray& value)
    {
        values[{section, key}] = value;
    }
    QByteArray read(const QByteArray& section, const QByteArray& key, const QByteArray& defaultValue) override
    {
        reads.emplace_back(section, key);
        auto it = values.find({section, key});
        return it == values.end() ? defaultValue : it->second;
    }
    kd::Result<QByteArray> readValue(const QByteArray& section, const QByteArray& key,
                                     const QByteArray& defaultValue) override
    {
        if (readError) {
            reads.emplace_back(section, key);
            return *readError;
        }
        return read(section, key, defaultValue);
    }
    kd::Status write(const QByteArray& section, const QByteArray& key, const QByteArray& value) override
    {
        writes.emplace_back(section, key, value);
        if (writeError)
            return *writeError;
        values[{section, key}] = value;
        return {};
    }
};

// Holds a fake's call on the thread that made it until the test lets it go:
// a slow PMS or encoder without a clock. The test waits until a call is
// held, looks at the window meanwhile, then releases it. What the command
// did before the call is visible to the test once it saw the call held.
// A call held past the safety limit goes on by itself and marks the hold
// expired, so a window that calls on its own thread fails instead of hanging.
class Hold {
public:
    // Called by a fake's hook.
    void pass()
    {
        std::unique_lock lock(mutex_);
        ++held_;
        changed_.notify_all();
        if (!changed_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; }))
            expired_ = true;
    }
    // Whether a call came here (it stays true once one did).
    bool holding() const
    {
        std::lock_guard lock(mutex_);
        return held_ > 0;
    }
    bool expired() const
    {
        std::lock_guard lock(mutex_);
        return expired_;
    }
    // Lets the held call go on, and every later one through.
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    bool released_ = false;
    bool expired_ = false;
};

// A PMS that answers from a queue (or the default answer) and records
// requests.
class FakePms : public kd::pms::Pms {
public:
    using Call = kd::pms::Call;
    using Reply = kd::Result<kd::pms::Answer>;
    std::vector<kd::pms::Request> requests;
    std::deque<Reply> answers;
    Reply defaultAnswer = ok({});
    // Runs on the calling thread once a request is recorded, before it is
    // answered (a test holds a slow exchange there).
    std::function<void(Call)> onRequest;

    // An answer with `code` as its status; 200 carries an answer.
    static Reply status(int code, QByteArray body = {})
    {
        kd::pms::Answer a;
        a.status = kd::pms::HttpStatus{code};
        a.body = std::move(body);
        a.host = QStringLiteral("pms.example");
        return a;
    }
    static Reply ok(QByteArray body) { return status(200, std::move(body)); }
    // Nothing came back.
    static Reply failed(const std::string& message) { return kd::Error{kd::pms::kNoAnswer, message}; }
    std::size_t count(Call call) const
    {
        std::size_t n = 0;
        for (const auto& r : requests)
            n += r.call == call;
        return n;
    }

    Reply ask(const kd::pms::Request& request) override
    {
        requests.push_back(request);
        if (onRequest)
            onRequest(request.call);
        if (answers.empty())
            return defaultAnswer;
        auto a = std::move(answers.front());
        answers.pop_front();
        return a;
    }
};

// One job an encoder fake was asked for, with what it was handed.
struct JobCall {
    std::string job;                 // the interface's function name, e.g. "write"
    std::vector<int> numbers;        // e.g. the lock type
    std::vector<QByteArray> texts;   // e.g. a card's room, check-in, check-out
    bool operator==(const JobCall&) const = default;
};

// What one job answers: a code (success by the maker's rule), the texts it
// hands back, or an error (library or function missing, crashed...).
struct Scripted {
    std::int32_t code = 0;
    std::vector<QByteArray> texts;
    std::optional<kd::Error> error;
};

class FakeJobs {
public:
    std::vector<JobCall> calls;
    std::map<std::string, std::deque<Scripted>> queued;
    std::map<std::string, Scripted> always;
    // Runs on the calling thread once a job is recorded, before it answers
    // (a test holds a slow encoder call there).
    std::function<void(const std::string& job)> onJob;

    void script(const std::string& job, Scripted s) { queued[job].push_back(std::move(s)); }
    void setResult(const std::string& job, std::int32_t code, std::vector<QByteArray> texts = {})
    {
        always[job] = Scripted{code, std::move(texts), std::nullopt};
    }
    // The job cannot run: by default its function is missing.
    void setError(const std::string& job, std::string message, int code = kd::enc::kFunctionMissing)
    {
        always[job] = Scripted{0, {}, kd::Error{code, std::move(message)}};
    }
    std::vector<std::string> jobs() const
    {
        std::vector<std::string> names;
        for (const auto& c : calls)
            names.push_back(c.job);
        return names;
    }

protected:
    // Records the call and gives back what was scripted for it; `success` is
    // the maker's success code, the default answer.
    kd::Result<Scripted> run(JobCall call, std::int32_t success)
    {
        const std::string job = call.job;
        calls.push_back(std::move(call));
        if (onJob)
            onJob(job);
        Scripted s{success, {}, std::nullopt};
        if (auto q = queued.find(job); q != queued.end() && !q->second.empty()) {
            s = q->second.front();
            q->second.pop_front();
        } else if (auto a = always.find(job); a != always.end()) {
            s = a->second;
        }
        if (s.error)
            return *s.error;
        return s;
    }
    static QByteArray text(const Scripted& s, std::size_t i) { return i < s.texts.size() ? s.texts[i] : QByteArray(); }
};

// The guest-card encoder: every job succeeds (1) unless scripted otherwise.
class FakeGuestCardEncoder : public kd::enc::GuestCardEncoder, public FakeJobs {
public:
    kd::Result<kd::enc::Outcome> configure(std::int16_t lockType) override
    {
        auto s = run({"configure", {lockType}, {}}, 1);
        if (!s)
            return s.error();
        return outcome(*s);
    }
    kd::Result<kd::enc::WriteOutcome> write(const kd::enc::GuestCard& card) override
    {
        auto s = run({"write", {}, {card.room, card.checkIn, card.checkOut}}, 1);
        if (!s)
            return s.error();
        // Unless scripted, the buffers come back as they went in.
        const kd::enc::GuestCard left = s->texts.empty()
            ? card
            : kd::enc::GuestCard{text(*s, 0), text(*s, 1), text(*s, 2)};
        return kd::enc::WriteOutcome{outcome(*s), left};
    }
    kd::Result<kd::enc::ReadOutcome> read() override
    {
        auto s = run({"read", {}, {}}, 1);
        if (!s)
            return s.error();
        return kd::enc::ReadOutcome{outcome(*s), text(*s, 0), {text(*s, 1), text(*s, 2), text(*s, 3)}};
    }
    kd::Result<kd::enc::Outcome> cancel() override
    {
        auto s = run({"cancel", {}, {}}, 1);
        if (!s)
            return s.error();
        return outcome(*s);
    }

private:
    static kd::enc::Outcome outcome(const Scripted& s) { return {s.code, s.code == 1}; }
};

// The IC-card reader: every job succeeds (0) unless scripted otherwise.
class FakeIcCardReader : public kd::enc::IcCardReader, public FakeJobs {
public:
    kd::Result<kd::enc::Outcome> openPort() override { return plain("openPort"); }
    kd::Result<kd::enc::CardData> readData() override
    {
        auto s = run({"readData", {}, {}}, 0);
        if (!s)
            return s.error();
        return kd::enc::CardData{outcome(*s), text(*s, 0), text(*s, 1)};
    }
    kd::Result<kd::enc::Outcome> closePort() override { return plain("closePort"); }

private:
    static kd::enc::Outcome outcome(const Scripted& s) { return {s.code, s.code == 0}; }
    kd::Result<kd::enc::Outcome> plain(const char* job)
    {
        auto s = run({job, {}, {}}, 0);
        if (!s)
            return s.error();
        return outcome(*s);
    }
};

} // namespace kd::fakes
