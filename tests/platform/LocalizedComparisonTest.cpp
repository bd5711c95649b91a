/*
 * Checks that names compare without regard to case while accented letters stay distinct.
 */
#include "core/platform/LocalizedComparison.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(LocalizedComparison, IgnoresCaseButNotAccents) {
    const LocalizedComparison names;
    EXPECT_TRUE(names.less("Alpha", "beta"));
    EXPECT_TRUE(names.less("alpha", "Beta"));
    // By byte value M sorts before b, so a plain string comparison would fail here.
    EXPECT_TRUE(names.less("beta", "Mail"));
    EXPECT_EQ(names.compare("MAIL", "mail"), 0);
    EXPECT_NE(names.compare("resume", "r\u00E9sum\u00E9"), 0);
}

} // namespace
} // namespace corvane
