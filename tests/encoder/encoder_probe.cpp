// Uses the encoder bindings from a second process, so tests can check that
// the simulated encoders share one desk between programs.
//   encoder_probe lock-read          -> code|card|room|in|out
//   encoder_probe ic-read            -> open|read|data|card
//   encoder_probe lock-issue N DOOR IN OUT -> how many of N writes succeeded
// A job that cannot run prints its message (UTF-8) and exits with 1.

#include "core/encoder/direct_caller.h"
#include "core/encoder/jobs.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void print(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
}

int fail(const kd::Error& error)
{
    std::fprintf(stderr, "%s\n", error.message.c_str());
    return 1;
}

QByteArray number(std::int32_t code)
{
    return QByteArray::number(code);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "lock-read" && argc == 2) {
        kd::enc::DirectCaller caller("LockSDK");
        const auto r = kd::enc::makeLockSdk(caller)->read();
        if (!r)
            return fail(r.error());
        print(number(r->code) + '|' + r->cardNo + '|' + r->card.room + '|' + r->card.checkIn + '|'
              + r->card.checkOut);
        return 0;
    }
    if (cmd == "ic-read" && argc == 2) {
        kd::enc::DirectCaller caller("Icdll");
        const auto ic = kd::enc::makeIcdll(caller);
        const auto open = ic->openPort();
        if (!open)
            return fail(open.error());
        const auto read = ic->readData();
        if (!read)
            return fail(read.error());
        if (read->succeeded) {
            if (const auto closed = ic->closePort(); !closed)
                return fail(closed.error());
        }
        print(number(open->code) + '|' + number(read->code) + '|' + read->data + '|' + read->cardNo);
        return 0;
    }
    if (cmd == "lock-issue" && argc == 6) {
        kd::enc::DirectCaller caller("LockSDK");
        const auto lock = kd::enc::makeLockSdk(caller);
        const int n = std::atoi(argv[2]);
        int written = 0;
        for (int i = 0; i < n; ++i) {
            const auto r = lock->write({argv[3], argv[4], argv[5]});
            if (!r)
                return fail(r.error());
            written += r->succeeded ? 1 : 0;
        }
        print(QByteArray::number(written));
        return 0;
    }
    std::fputs("usage: encoder_probe lock-read | ic-read | lock-issue N DOOR IN OUT\n", stderr);
    return 2;
}
