// The title-bar buttons of every program's window, side by side: only
// quorel's window may be minimised or maximised.
#include "core/encoder/direct_caller.h"
#include "lock/lock_window.h"
#include "quorel/quorel_window.h"
#include "read/read_window.h"
#include "tests/fakes/fakes.h"
#include "torvane/torvane_window.h"

#include <QTest>

#include <functional>
#include <memory>

using kd::fakes::FakeGuestCardEncoder;
using kd::fakes::FakeIcCardReader;
using kd::fakes::FakePms;
using kd::fakes::FakeSettings;

using MakeWindow = std::function<std::unique_ptr<QWidget>()>;
Q_DECLARE_METATYPE(MakeWindow)

class WindowFrameTest : public QObject {
    Q_OBJECT

    // What the windows are built over; never used, as no window is shown.
    kd::app::Application app;
    FakeSettings settings;
    kd::DeskSettings desk{settings};
    FakePms pms;
    kd::journal::NoRecorder noJournal;
    kd::lock::DirectReports reports{pms, noJournal};
    kd::enc::DirectCaller newIc{"NewICDll"};
    std::unique_ptr<kd::enc::IcTestLibrary> newIcDll = kd::enc::makeNewIcDll(newIc);
    FakeIcCardReader icCardReader;
    FakeGuestCardEncoder guestCardEncoder;

private slots:
    void titleBarButtons_data()
    {
        QTest::addColumn<MakeWindow>("make");
        QTest::addColumn<bool>("minMax");

        QTest::newRow("lock") << MakeWindow([this] {
            return std::make_unique<kd::lock::LockWindow>(
                app, kd::lock::IssueDesk{desk, pms, guestCardEncoder, reports, noJournal});
        }) << false;
        QTest::newRow("read") << MakeWindow([this] {
            return std::make_unique<kd::read::ReadWindow>(desk, icCardReader, pms);
        }) << false;
        QTest::newRow("quorel") << MakeWindow([this] {
            return std::make_unique<kd::quorel::QuorelWindow>(app, desk, guestCardEncoder);
        }) << true;
        QTest::newRow("Torvane") << MakeWindow([this] {
            return std::make_unique<kd::torvane::TorvaneWindow>(*newIcDll);
        }) << false;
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
