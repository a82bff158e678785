#pragma once
// Stand-ins for the two seams of the test tool's commands: a view whose
// "screen" is a second set of fields, and a job-level NewICDll whose jobs
// answer as scripted and can be made unable to run.

#include "core/encoder/call.h"
#include "core/text/text.h"
#include "torvane/torvane_commands.h"

#include <QStringList>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace kd::torvane {

// Readable failure output for whole screens.
inline void PrintTo(const TorvaneFields& f, std::ostream* os)
{
    for (const QByteArray* field : {&f.cardNo, &f.readData, &f.writeData, &f.powerRecord, &f.recordList,
                                    &f.roomNo, &f.recordCount, &f.doorRecord, &f.extraRecord})
        *os << '[' << field->toPercentEncoding(" |:-").constData() << ']';
}

} // namespace kd::torvane

namespace kd::torvane::test {

// Expected texts are written in Unicode and compared as GBK bytes.
inline QByteArray gbk(const QString& text) { return kd::text::toGbk(text); }

class FakeView final : public TorvaneView {
public:
    TorvaneFields screen;             // what the controls show
    int shows = 0;
    QStringList messages;
    std::vector<std::string> events;  // "show", "save", "message", in order
    bool closed = false;

    void show(const TorvaneFields& fields) override
    {
        screen = fields;
        ++shows;
        events.push_back("show");
    }
    void save(TorvaneFields& fields) override
    {
        fields = screen;
        events.push_back("save");
    }
    void message(const QString& text) override
    {
        messages << text;
        events.push_back("message");
    }
    void showFault(const kd::Error& fault) override
    {
        messages << QString::fromStdString(fault.message);
        events.push_back("fault");
    }
    void close() override { closed = true; }
};

// Every job succeeds (0) with empty texts unless scripted; a job named in
// `unavailable` cannot run, as when its function is missing.
class FakeNewIc final : public kd::enc::IcTestLibrary {
public:
    struct Answer {
        std::int32_t code = 0;
        std::vector<QByteArray> texts;
    };

    std::vector<std::string> jobs;      // called, in order
    std::set<std::string> unavailable;
    std::map<std::string, Answer> answers;
    std::vector<QByteArray> issued;     // what issueData was handed
    bool loads = true;

    kd::Status load() override
    {
        if (!loads)
            return kd::Error{kd::enc::kLibraryMissing, "no NewICDll"};
        return {};
    }
    kd::Result<kd::enc::Outcome> openPort() override { return plain("openPort"); }
    kd::Result<kd::enc::Outcome> closePort() override { return plain("closePort"); }
    kd::Result<kd::enc::Outcome> beep() override { return plain("beep"); }
    kd::Result<kd::enc::CardNumber> cardNumber() override { return card("cardNumber"); }
    kd::Result<kd::enc::CardNumber> cardNumberForMhd() override { return card("cardNumberForMhd"); }
    kd::Result<kd::enc::CardNumber> cancelCard() override { return card("cancelCard"); }
    kd::Result<kd::enc::CardNumber> issueData(const QByteArray& data) override
    {
        issued.push_back(data);
        return card("issueData");
    }
    kd::Result<kd::enc::CardData> readData() override
    {
        auto a = run("readData");
        if (!a)
            return a.error();
        return kd::enc::CardData{outcome(*a), text(*a, 0), text(*a, 1)};
    }
    kd::Result<kd::enc::Records> readRecord() override
    {
        auto a = run("readRecord");
        if (!a)
            return a.error();
        return kd::enc::Records{outcome(*a), text(*a, 0), text(*a, 1), text(*a, 2), text(*a, 3)};
    }
    kd::Result<kd::enc::Text> lockRoom() override { return textJob("lockRoom"); }
    kd::Result<kd::enc::Text> lockRecord(int index) override
    {
        return textJob("lockRecord " + std::to_string(index));
    }

private:
    kd::Result<Answer> run(const std::string& job)
    {
        jobs.push_back(job);
        // "lockRecord 5" is unavailable when "lockRecord" is.
        if (unavailable.count(job) || unavailable.count(job.substr(0, job.find(' '))))
            return kd::Error{kd::enc::kFunctionMissing, "no function for " + job};
        const auto it = answers.find(job);
        return it == answers.end() ? Answer{} : it->second;
    }
    static kd::enc::Outcome outcome(const Answer& a) { return {a.code, a.code == 0}; }
    static QByteArray text(const Answer& a, std::size_t i) { return i < a.texts.size() ? a.texts[i] : QByteArray(); }

    kd::Result<kd::enc::Outcome> plain(const std::string& job)
    {
        auto a = run(job);
        if (!a)
            return a.error();
        return outcome(*a);
    }
    kd::Result<kd::enc::CardNumber> card(const std::string& job)
    {
        auto a = run(job);
        if (!a)
            return a.error();
        return kd::enc::CardNumber{outcome(*a), text(*a, 0)};
    }
    kd::Result<kd::enc::Text> textJob(const std::string& job)
    {
        auto a = run(job);
        if (!a)
            return a.error();
        return kd::enc::Text{outcome(*a), text(*a, 0)};
    }
};

} // namespace kd::torvane::test
