/*
 * Checks the UTF-8 text helpers on short literals: repair of malformed bytes, cutting and trimming
 * by code point, case mapping, line breaks and path conversion.
 */
#include <gtest/gtest.h>

#include "util/text.hpp"

namespace orvanta {
namespace {

TEST(Text, InvalidBytesBecomeOneReplacementPerMaximalPrefix) {
    // A truncated three-byte sequence followed by ASCII yields one U+FFFD, as Python's "replace" does.
    EXPECT_EQ(text::sanitize("\xE4\xB8"
                             "a"),
              "\xEF\xBF\xBD"
              "a");
    EXPECT_EQ(text::sanitize("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    // After ED only 80 to 9F may follow, so the prefix ends before A0, and the two stray
    // continuation bytes are each replaced separately.
    EXPECT_EQ(text::sanitize("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a UTF-16 surrogate
    EXPECT_EQ(text::sanitize("中文 ok"), "中文 ok");
}

TEST(Text, CutsCountCodePoints) {
    const std::string value = "ab中文😀z";
    // The 13 bytes (2 + 6 + 4 + 1) hold six code points, so counting bytes would fail here.
    EXPECT_EQ(text::length(value), 6u);
    EXPECT_EQ(text::first_chars(value, 3), "ab中");
    EXPECT_EQ(text::last_chars(value, 2), "😀z");
    EXPECT_EQ(text::last_chars(value, 99), value);
    EXPECT_EQ(text::first_chars(value, 0), "");
}

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(text::trim("\u3000\u00a0 x y\t\r\n\u2029"), "x y");
    EXPECT_EQ(text::trim("\u200bx"), "\u200bx");  // a zero-width space is not white space
    EXPECT_EQ(text::trim(" \t "), "");
    EXPECT_EQ(text::trim_right("  a  "), "  a");
    EXPECT_EQ(text::trim_left("  a  "), "a  ");
}

TEST(Text, CaseFoldingIsFullUnicode) {
    // ß folds to two letters, "ss", which a one-to-one mapping could not produce.
    EXPECT_EQ(text::casefold("Straße"), text::casefold("STRASSE"));
    EXPECT_EQ(text::lower("ÄBC"), "äbc");
}

TEST(Text, PlatformLineBreaks) {
#ifdef _WIN32
    // The existing \r\n must not grow into \r\r\n.
    EXPECT_EQ(text::platform_line_breaks("a\nb\r\nc"), "a\r\nb\r\nc");
#else
    EXPECT_EQ(text::platform_line_breaks("a\nb\r\nc"), "a\nb\nc");
#endif
}

TEST(Text, PathsRoundTripAsUtf8) {
    const std::string name = "/tmp/抖音/视频 1.mp4";
    EXPECT_EQ(text::from_path(text::to_path(name)), name);
}

}  // namespace
}  // namespace orvanta
