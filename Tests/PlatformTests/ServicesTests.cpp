#include "Platform/Services.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

using namespace kestrove;

// Reading the set before anything installed one is a wiring fault said at once, never a quiet turn
// to the machine's real capabilities; a scope that ends puts back the nothing it found.
TEST(ServicesDeathTest, ReadingBeforeAnySetWasInstalledAbortsSayingSo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            {
                const kestrove::testing::TestPlatform platform;
                platform::services();
            }
            platform::services();
        },
        "platform services read before any set was installed");
}
