// Text form of versions: accepted and refused texts, and the round trip.
#include <gtest/gtest.h>

#include "zirera/types.hpp"

namespace version_test {
namespace {

// Each number may go up to 65535 and may have leading zeros, so 01.002.3 gives 1, 2, 3. The suffix
// keeps its leading - or +, and a lone - is a suffix too.
TEST(Version, ParsesAcceptedTexts) {
    struct Case {
        const char* text;
        zirera::Version expected;
    };
    const Case cases[] = {
        {"1.2.3", {1, 2, 3, ""}},
        {"1.2.3-beta", {1, 2, 3, "-beta"}},
        {"0.0.0+build.7", {0, 0, 0, "+build.7"}},
        {"65535.65535.65535", {65535, 65535, 65535, ""}},
        {"01.002.3", {1, 2, 3, ""}},
        {"1.2.3-", {1, 2, 3, "-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        zirera::Version version;
        ASSERT_TRUE(zirera::Version::from_string(c.text, version));
        EXPECT_EQ(version, c.expected);
    }
}

// The output starts as 7, 8, 9, -x, so a parser that stored numbers as it went would be caught by
// 1.2.65536, whose first two parts are valid. The twenty-digit numbers exceed even 64 bits and
// must be refused, not wrapped.
TEST(Version, RefusesOtherTextsAndLeavesOutputUnchanged) {
    const char* cases[] = {
        "", "1.2", "1.2.3beta", "1.2.65536", "1..3", ".2.3", "1.2.", "a.2.3", "1.2.3.4",
        "1 .2.3", "-1.2.3", "1.2.99999999999999999999", "99999999999999999999.2.3",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        zirera::Version version{7, 8, 9, "-x"};
        EXPECT_FALSE(zirera::Version::from_string(text, version));
        EXPECT_EQ(version, (zirera::Version{7, 8, 9, "-x"}));
    }
}

// The suffix carries its own sign, so to_string appends it without a separator.
TEST(Version, TextRoundTrips) {
    zirera::Version version{10, 0, 42, "+abc"};
    EXPECT_EQ(version.to_string(), "10.0.42+abc");
    zirera::Version parsed;
    ASSERT_TRUE(zirera::Version::from_string(version.to_string(), parsed));
    EXPECT_EQ(parsed, version);
}

} // namespace
} // namespace version_test
