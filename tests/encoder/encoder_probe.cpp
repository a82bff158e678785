// Uses the encoder bindings from a second process, so tests can check that
// the simulated encoders share one desk between programs.
//   encoder_probe lock-read          -> result|card|room|in|out
//   encoder_probe ic-read            -> open|read|first|second
//   encoder_probe lock-issue N DOOR IN OUT -> how many of N writes gave 1

#include "core/encoder/encoders.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

QByteArray blanks()
{
    return QByteArray(100, ' ');
}

void print(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
}

int fail(const QString& error)
{
    std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "lock-read" && argc == 2) {
        auto lock = kd::enc::makeLockSdk();
        QByteArray card = blanks(), room = blanks(), in = blanks(), out = blanks();
        const auto r = lock->readGuestCard(card, room, in, out);
        if (!r.called)
            return fail(r.error);
        print(QByteArray::number(r.value) + '|' + card + '|' + room + '|' + in + '|' + out);
        return 0;
    }
    if (cmd == "ic-read" && argc == 2) {
        auto ic = kd::enc::makeIcdll();
        const auto open = ic->openPort();
        if (!open.called)
            return fail(open.error);
        QByteArray first = blanks(), second = blanks();
        const auto read = ic->readData(first, second, 1);
        if (!read.called)
            return fail(read.error);
        if (read.value == 0)
            ic->closePort();
        print(QByteArray::number(open.value) + '|' + QByteArray::number(read.value) + '|' + first
              + '|' + second);
        return 0;
    }
    if (cmd == "lock-issue" && argc == 6) {
        auto lock = kd::enc::makeLockSdk();
        const int n = std::atoi(argv[2]);
        int written = 0;
        for (int i = 0; i < n; ++i) {
            QByteArray card = blanks(), room(argv[3]), in(argv[4]), out(argv[5]);
            const auto r = lock->makeGuestCardEx(card, room, in, out, 0);
            if (!r.called)
                return fail(r.error);
            written += r.value == 1 ? 1 : 0;
        }
        print(QByteArray::number(written));
        return 0;
    }
    std::fputs("usage: encoder_probe lock-read | ic-read | lock-issue N DOOR IN OUT\n", stderr);
    return 2;
}
