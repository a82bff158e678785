// The test program doubles as the second writer of the concurrency test:
// started as "kd_settings_tests --write-loop <file> <key> <count>" it writes
// <key> count times and checks after each write that its own value stuck.

#include "core/settings/profile.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

int writeLoop(const QString& file, const QByteArray& key, int count)
{
    for (int i = 0; i < count; ++i) {
        const QByteArray value = key + '-' + QByteArray::number(i);
        if (const kd::Status written = kd::profile::write(file, "MAIN", key, value); !written) {
            std::fprintf(stderr, "write %d failed: %s\n", i, written.error().message.c_str());
            return 2;
        }
        const QByteArray back = kd::profile::read(file, "MAIN", key, "<missing>");
        if (back != value) {
            std::fprintf(stderr, "after write %d read back \"%s\"\n", i, back.constData());
            return 3;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--write-loop") == 0)
        return writeLoop(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]), std::atoi(argv[4]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
