#pragma once
// What every fuzz target shares: a broken promise stops the run loudly, so
// libFuzzer keeps the input (and the replay test fails on it).

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

namespace kd::fuzz {

// The bytes with anything outside printable ASCII as \xNN, for the report.
inline QByteArray visible(const QByteArray& bytes)
{
    QByteArray out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '\\')
            out += c;
        else
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
    }
    return out;
}

[[noreturn]] inline void broken(const char* promise, const QByteArray& detail = {})
{
    std::fprintf(stderr, "broken: %s\n%s\n", promise, visible(detail).constData());
    std::abort();
}

inline void require(bool holds, const char* promise, const QByteArray& detail = {})
{
    if (!holds)
        broken(promise, detail);
}

} // namespace kd::fuzz
