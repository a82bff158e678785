#pragma once
// Stand-ins for the two seams of the test tool's commands: a dialog whose
// "screen" is a second set of fields, and a library wrapper that counts
// lookups and can pretend a function is missing.

#include "torvane/encoder_library.h"
#include "torvane/torvane_commands.h"

#include <QStringEncoder>
#include <QStringList>

#include <ostream>
#include <set>
#include <string>
#include <vector>

// Expected texts are written in Unicode and compared as GBK bytes.
inline QByteArray gbk(const QString& text)
{
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

// Readable failure output for whole screens.
inline void PrintTo(const TorvaneFields& f, std::ostream* os)
{
    for (const QByteArray* field : {&f.m_strCardNo, &f.m_strReadData, &f.m_strWriteData, &f.m_strPowerRecord,
                                    &f.m_strRecordList, &f.m_strRoomNo, &f.m_strRecordCount,
                                    &f.m_strDoorRecord, &f.m_strExtraRecord})
        *os << '[' << field->toPercentEncoding(" |:-").constData() << ']';
}

class FakeDialog final : public TorvaneDialog {
public:
    TorvaneFields screen;          // what the controls show
    int shows = 0;
    int saves = 0;
    QStringList messages;
    std::vector<std::string> events; // "show", "save", "message", in order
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
        ++saves;
        events.push_back("save");
    }
    void message(const QString& text) override
    {
        messages << text;
        events.push_back("message");
    }
    void close() override { closed = true; }
};

class CountingLibrary final : public EncoderLibrary {
public:
    explicit CountingLibrary(EncoderLibrary& real) : real_(real) {}

    std::vector<std::string> lookups;
    std::set<std::string> hidden; // names that look missing

    bool load() override { return real_.load(); }
    bool isLoaded() const override { return real_.isLoaded(); }
    void* lookup(const char* name) override
    {
        lookups.emplace_back(name);
        return hidden.count(name) ? nullptr : real_.lookup(name);
    }

private:
    EncoderLibrary& real_;
};
