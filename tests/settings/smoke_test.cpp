/*
 * Checks that the compiled-in version banner matches the expected release string exactly.
 */
#include <gtest/gtest.h>
#include "platform/version.h"

TEST(Smoke, Banner) { EXPECT_STREQ(VersionBanner, "siteward 2.0b14.1"); }
