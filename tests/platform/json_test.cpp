// The JSON reader with limits: depth, trailing text and what it says about a refused text.
#include "platform/json_file.hpp"

#include <gtest/gtest.h>

namespace json_test {
namespace {

// Feeds parse_json texts around its nesting limit, malformed texts and texts with something after
// the document. nested builds the deep ones by alternating objects and arrays, so both kinds count
// towards the depth: nested(2) is {"k":[1]}. Both tests call the parser directly and touch no
// files.
std::string nested(int depth, const char* inner = "1") {
    std::string text;
    for (int i = 0; i < depth; ++i) text += i % 2 ? "[" : "{\"k\":";
    text += inner;
    for (int i = depth - 1; i >= 0; --i) text += i % 2 ? "]" : "}";
    return text;
}

TEST(JsonWithLimits, DocumentsNestedUpToTheLimitParseAndDeeperOnesAreRefused) {
    struct Case {
        std::string name;
        std::string text;
        bool parses;
        const char* why;  // part of the reason given for a refused text
    };
    // The two cases built from json_depth_limit pin the boundary from both sides, and the expected
    // reason spells the limit out as 64.
    const Case cases[] = {
        {"flat object", R"({"a": 1, "b": [true, null]})", true, ""},
        {"at the limit", nested(platform::json_depth_limit), true, ""},
        {"one past the limit", nested(platform::json_depth_limit + 1), false, "nested deeper than 64 levels"},
        {"arrays in an object, very deep", "{\"a\":" + std::string(100000, '['), false, "nested deeper"},
        {"not JSON", "{ this is not json", false, "parse error"},
        {"empty", "", false, "parse error"},
        {"trailing text", R"({"a": 1} and more)", false, "parse error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a number so that a null after a refusal shows that the parser reset it.
        nlohmann::json document = 5;
        std::string why;
        EXPECT_EQ(platform::parse_json(c.text, document, why), c.parses);
        if (c.parses) {
            EXPECT_TRUE(why.empty());
            EXPECT_FALSE(document.is_null());
        } else {
            EXPECT_TRUE(document.is_null());
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        }
    }
}

TEST(JsonWithLimits, TrailingTextIsIgnoredOnlyWhenAllowed) {
    nlohmann::json document;
    std::string why;
    ASSERT_TRUE(platform::parse_json(R"({"a": 1} [[[[ stray)", document, why, true)) << why;
    EXPECT_EQ(document, nlohmann::json::parse(R"({"a": 1})"));
    // Allowing trailing text does not excuse a document that is itself too deep and never closed.
    EXPECT_FALSE(platform::parse_json("{\"a\":" + std::string(1000, '[') + " ", document, why, true));
}

} // namespace
} // namespace json_test
