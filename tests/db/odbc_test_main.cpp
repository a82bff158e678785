/*
 * Starts the ODBC tests after clearing the password variables and preparing the data sources,
 * which must happen before a test makes the driver manager read its ini files.
 */
#include "tests/db/odbc_env.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The developer's own settings must not leak into the tests.
    for (const char* name : {"HOTEL_DB_PASSWORD", "HOTEL_DB_PASSWORD_FILE", "HOTEL_DB_LOG_PASSWORD"})
        qunsetenv(name);
    const kd::Status prepared = kdtest::prepareOdbc();
    // Without the data sources no test runs.
    if (!prepared) {
        std::fprintf(stderr, "ODBC set-up failed: %s\n", prepared.error().message.c_str());
        return 1;
    }
    return RUN_ALL_TESTS();
}
