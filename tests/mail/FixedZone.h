// Mail dates are turned into local time: these suites run under a fixed zone three hours east of UTC.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace qax::test {

class FixedZoneTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        setenv("TZ", "<+03>-3", 1);
        tzset();
    }

    static void TearDownTestSuite()
    {
        unsetenv("TZ");
        tzset();
    }
};

} // namespace qax::test
