/*
 * Checks the base64 codec in both directions against known pairs, then feeds the decoder malformed
 * text, which must give no value.
 */
#include "core/platform/Base64.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(Base64Test, EncodesAndDecodesRFC4648Vectors) {
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xfb\xff\x00", 3), "+/8A"},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(base64::encode(bytes), text);
        EXPECT_EQ(base64::decode(text), bytes) << text;
    }
    // Bytes FB FF are +/8= in the standard alphabet; the URL form swaps + for - and / for _ and
    // drops the padding.
    EXPECT_EQ(base64::encodeURLSafe(std::string("\xfb\xff", 2)), "-_8");
}

TEST(Base64Test, DecodingIsStrict) {
    for (const std::string text :
         {"Zg=", "Zg", "Z===", "Zm9v\n", " Zm9v", "Zm=v", "Zg==Zg==", "-_8A", "Zm9v===="}) {
        EXPECT_EQ(base64::decode(text), std::nullopt) << text;
    }
}

} // namespace
} // namespace corvane
