// A module's whole run in this process: its window closes by itself, and the
// module ends with the status asked of that window.
#include "ui/display.h"
#include "ui/module_main.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

struct Case {
    const char* name;
    bool asksWindow;
    int expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RunModule : public ::testing::TestWithParam<Case> {};

TEST_P(RunModule, EndsWithItsExitStatus)
{
    char program[] = "module";
    char* argv[] = {program, nullptr};
    QWidget* window = nullptr;
    const auto makeWindow = [&window](kd::app::Application&) {
        auto w = std::make_unique<QWidget>();
        QTimer::singleShot(0, w.get(), &QWidget::close);
        window = w.get();
        return w;
    };
    // Reads the window, so it must still be there once closed.
    const kd::ui::ExitStatus askWindow = [&window] { return window->isVisible() ? 2 : 1; };

    EXPECT_EQ(kd::ui::runModule(1, argv, makeWindow,
                                GetParam().asksWindow ? askWindow : kd::ui::ExitStatus()),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunModule,
                         ::testing::Values(Case{"WindowClosed", false, 0}, Case{"AskedOfTheClosedWindow", true, 1}),
                         [](const auto& p) { return std::string(p.param.name); });

// The name the windows go by (the desktop file name; on X11 also WM_CLASS's
// first half): their entry's, keydesk-<program>, unless the caller names it
// in RESOURCE_NAME as the training launcher does.
struct NameCase {
    const char* name;
    const char* program;
    const char* resourceName;
    const char* expected;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class WindowName : public ::testing::TestWithParam<NameCase> {};

TEST_P(WindowName, IsTheDesktopFileName)
{
    const NameCase& c = GetParam();
    if (c.resourceName)
        qputenv("RESOURCE_NAME", c.resourceName);
    else
        qunsetenv("RESOURCE_NAME");
    std::string program = c.program;
    char* argv[] = {program.data(), nullptr};
    QString named;
    kd::ui::runModule(1, argv, [&named](kd::app::Application&) {
        named = QGuiApplication::desktopFileName();
        auto w = std::make_unique<QWidget>();
        QTimer::singleShot(0, w.get(), &QWidget::close);
        return w;
    });
    qunsetenv("RESOURCE_NAME");
    EXPECT_EQ(named.toStdString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowName,
    ::testing::Values(NameCase{"Installed", "/usr/lib/keydesk/quorel", nullptr, "keydesk-quorel"},
                      NameCase{"Plain", "lock", nullptr, "keydesk-lock"},
                      NameCase{"NamedByTheCaller", "/usr/lib/keydesk/lock", "keydesk-training", "keydesk-training"}),
    [](const auto& p) { return std::string(p.param.name); });

// The environment's word on a display, before Qt is asked: a platform that
// draws without one is enough, else DISPLAY or WAYLAND_DISPLAY must be set.
struct EnvCase {
    const char* name;
    std::map<std::string, QByteArray> environment;
    bool hasDisplay;
};
void PrintTo(const EnvCase& c, std::ostream* os) { *os << c.name; }

class MissingDisplay : public ::testing::TestWithParam<EnvCase> {};

TEST_P(MissingDisplay, FollowsTheEnvironment)
{
    const auto& environment = GetParam().environment;
    const QByteArray why = kd::ui::missingDisplay([&environment](const char* name) {
        const auto found = environment.find(name);
        return found == environment.end() ? QByteArray() : found->second;
    });
    EXPECT_EQ(why.isEmpty(), GetParam().hasDisplay) << why.constData();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MissingDisplay,
    ::testing::Values(EnvCase{"Nothing", {}, false},
                      EnvCase{"EmptyDisplay", {{"DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}, false},
                      EnvCase{"X11", {{"DISPLAY", ":0"}}, true},
                      EnvCase{"Wayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
                      EnvCase{"XcbWithoutDisplay", {{"QT_QPA_PLATFORM", "xcb"}}, false},
                      EnvCase{"Offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}, true},
                      EnvCase{"VncWithOptions", {{"QT_QPA_PLATFORM", "vnc:size=800x600"}}, true},
                      EnvCase{"FallbackList", {{"QT_QPA_PLATFORM", "wayland;minimal"}}, true}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
