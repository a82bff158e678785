#include "core/app/application.h"

#include <gtest/gtest.h>

#include <string>

using kd::app::Application;
using kd::app::Module;

namespace {

struct ModuleCase {
    Module module;
    const char* name;  // as the per-module settings keys spell it
};

class ApplicationStart : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(ApplicationStart, MakesModuleStateWithoutConnecting)
{
    const ModuleCase& c = GetParam();
    Application app(c.module);
    EXPECT_EQ(app.appName(), QStringLiteral("lock"));
    EXPECT_EQ(app.module(), c.module);
    EXPECT_EQ(kd::app::moduleName(app.module()), QByteArray(c.name));
    EXPECT_FALSE(app.sqlca.connected());
    EXPECT_EQ(app.sqlca.sqlCode, 0);
    EXPECT_TRUE(app.sqlca.dbParm.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(AllModules, ApplicationStart,
                         ::testing::Values(ModuleCase{Module::Lock, "lock"}, ModuleCase{Module::Read, "read"},
                                           ModuleCase{Module::Quorel, "quorel"}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
