#include "core/app/application.h"

#include <gtest/gtest.h>

using kd::app::Application;
using kd::app::Module;

class ApplicationStart : public ::testing::TestWithParam<Module> {};

TEST_P(ApplicationStart, MakesModuleStateWithoutConnecting)
{
    Application app(GetParam());
    EXPECT_EQ(app.appName(), QStringLiteral("lock"));
    EXPECT_EQ(app.module(), GetParam());
    EXPECT_FALSE(app.sqlca.connected());
    EXPECT_EQ(app.sqlca.sqlCode, 0);
    EXPECT_TRUE(app.globals.ls_hotel.isEmpty());
    EXPECT_TRUE(app.globals.ls_roomno99.isEmpty());
    EXPECT_EQ(app.globals.ll_row99, 0);
    EXPECT_EQ(app.globals.ld_days99, 0);
    EXPECT_EQ(app.globals.gs_inifile, QByteArrayLiteral("hotel.ini"));
}

INSTANTIATE_TEST_SUITE_P(AllModules, ApplicationStart,
                         ::testing::Values(Module::Lock, Module::Read, Module::Quorel));
