/*
 * Checks that platform::version(), declared here by hand, returns a non-empty string.
 */
#include "platform/Export.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
const char* version();
}

TEST(PlatformVersion, IsSet)
{
    EXPECT_FALSE(std::string(platform::version()).empty());
}
