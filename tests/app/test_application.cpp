/*
 * Checks that a new kd::app::Application is named "lock" and its sqlca is unconnected, without
 * error or parameters.
 */
#include "core/app/application.h"

#include <gtest/gtest.h>

namespace {

TEST(ApplicationStart, MakesModuleStateWithoutConnecting)
{
    const kd::app::Application app;
    EXPECT_EQ(app.appName(), QStringLiteral("lock"));
    EXPECT_FALSE(app.sqlca.connected());
    EXPECT_EQ(app.sqlca.sqlCode, 0);
    EXPECT_TRUE(app.sqlca.dbParm.isEmpty());
}

} // namespace
