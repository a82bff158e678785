#pragma once
// Every program's window built over fakes of what it talks to, for tests that
// look at all four side by side. Nothing is shown or started here.
#include "core/encoder/direct_caller.h"
#include "lock/lock_window.h"
#include "quorel/quorel_window.h"
#include "read/read_window.h"
#include "tests/fakes/fakes.h"
#include "torvane/torvane_window.h"

#include <memory>

namespace kd::test {

struct WindowsOverFakes {
    kd::app::Application app;
    kd::fakes::FakeSettings settings;
    kd::DeskSettings desk{settings};
    kd::fakes::FakePms pms;
    kd::journal::NoRecorder noJournal;
    kd::lock::DirectReports reports{pms, noJournal};
    kd::enc::DirectCaller newIc{"NewICDll"};
    std::unique_ptr<kd::enc::IcTestLibrary> newIcDll = kd::enc::makeNewIcDll(newIc);
    kd::fakes::FakeIcCardReader icCardReader;
    kd::fakes::FakeGuestCardEncoder guestCardEncoder;

    std::unique_ptr<QWidget> lock()
    {
        return std::make_unique<kd::lock::LockWindow>(
            app, kd::lock::IssueDesk{desk, pms, guestCardEncoder, reports, noJournal});
    }
    std::unique_ptr<QWidget> read() { return std::make_unique<kd::read::ReadWindow>(desk, icCardReader, pms); }
    std::unique_ptr<QWidget> quorel() { return std::make_unique<kd::quorel::QuorelWindow>(app, desk, guestCardEncoder); }
    std::unique_ptr<QWidget> torvane() { return std::make_unique<kd::torvane::TorvaneWindow>(*newIcDll); }
};

} // namespace kd::test
