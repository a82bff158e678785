// The title-bar buttons of every program's window, side by side: only
// quorel's window may be minimised or maximised.
#include "tests/ui/windows_over_fakes.h"

#include <QTest>

#include <functional>
#include <memory>

using MakeWindow = std::function<std::unique_ptr<QWidget>()>;
Q_DECLARE_METATYPE(MakeWindow)

class WindowFrameTest : public QObject {
    Q_OBJECT

    // What the windows are built over; never used, as no window is shown.
    kd::test::WindowsOverFakes windows;

private slots:
    void titleBarButtons_data()
    {
        QTest::addColumn<MakeWindow>("make");
        QTest::addColumn<bool>("minMax");

        QTest::newRow("lock") << MakeWindow([this] { return windows.lock(); }) << false;
        QTest::newRow("read") << MakeWindow([this] { return windows.read(); }) << false;
        QTest::newRow("quorel") << MakeWindow([this] { return windows.quorel(); }) << true;
        QTest::newRow("Torvane") << MakeWindow([this] { return windows.torvane(); }) << false;
    }

    void titleBarButtons()
    {
        QFETCH(MakeWindow, make);
        QFETCH(bool, minMax);
        const Qt::WindowFlags flags = make()->windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowTitleHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QCOMPARE(flags.testFlag(Qt::WindowMinimizeButtonHint), minMax);
        QCOMPARE(flags.testFlag(Qt::WindowMaximizeButtonHint), minMax);
    }
};

QTEST_MAIN(WindowFrameTest)
#include "test_window_frames.moc"
