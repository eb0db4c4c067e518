#include <gtest/gtest.h>

#include "util/base64.hpp"
#include "util/regex.hpp"
#include "util/sha256.hpp"
#include "util/token.hpp"

namespace orvanta {
namespace {

TEST(Base64, RoundTripsAndRejectsMalformedText) {
    for (std::string bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                              std::string("\x00\xFF\x10 binary", 10)})
        EXPECT_EQ(base64::decode(base64::encode(bytes)), bytes);
    EXPECT_EQ(base64::encode("foob"), "Zm9vYg==");
    for (const char* bad : {"Zm9vYg=", "Zm9v Yg==", "Zm9vYg=a", "Zm=vYg==", "Zm9-Yg==", "===="})
        EXPECT_FALSE(base64::decode(bad).has_value()) << bad;
}

TEST(Sha256, KnownDigestsIncrementalAndWhole) {
    EXPECT_EQ(Sha256::hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    Sha256 hash;
    hash.update("a");
    hash.update("bc");
    EXPECT_EQ(hash.hex_digest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, HmacMatchesThePublishedVectors) {
    EXPECT_EQ(hmac_sha256_hex("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(hmac_sha256_hex(std::string(20, '\x0b'), "Hi There"),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
}

TEST(Token, IsVersionFourUuidHex) {
    const Regex shape("^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$");
    const std::string a = new_token();
    EXPECT_TRUE(shape.matches(a)) << a;
    EXPECT_NE(a, new_token());
}

TEST(Regex, UnicodeCaseLookBehindGroupsAndAll) {
    const Regex bv("(?<![A-Za-z0-9])(BV[0-9A-Za-z]{10})", Regex::IGNORE_CASE);
    const auto m = bv.search("看这个 bv1xx411c7mD 吧");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(1), "bv1xx411c7mD");
    EXPECT_FALSE(bv.search("abv1xx411c7mD"));

    const Regex words("(?<word>\\w+)(-(\\d))?");
    const auto all = words.find_all("抖音 ab-1");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].text(), "抖音");
    EXPECT_FALSE(all[0].has(3));
    EXPECT_EQ(all[1].named(words, "word").value(), "ab");
    EXPECT_EQ(all[1].group(3), "1");

    const Regex block("<script>(.*?)</script>", Regex::DOT_ALL);
    EXPECT_EQ(block.search("<script>a\nb</script></script>")->group(1), "a\nb");
    EXPECT_EQ(Regex("\\s+").replace_all("a \t b", " "), "a b");
    EXPECT_THROW(Regex("("), std::invalid_argument);
}

// find_all checks the subject's UTF-8 once for all its matches: every match of a long text is found,
// empty matches step over whole code points, and bad UTF-8 anywhere still means no match at all.
TEST(Regex, FindAllOverALongTextAndBadUtf8) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "看看 https://b23.tv/x" + std::to_string(i) + " 【好】";
    const Regex link("https?://[^\\s]+");
    const auto links = link.find_all(text);
    ASSERT_EQ(links.size(), 3000u);
    EXPECT_EQ(links[2999].text(), "https://b23.tv/x2999");
    EXPECT_EQ(Regex("(?=好)").find_all(text).size(), 3000u);
    EXPECT_EQ(Regex("").find_all("看a").size(), 3u);

    for (const std::string& bad :
         {std::string("\xFF"), std::string("\xE7\x9C"), std::string("\xED\xA0\x80")}) {
        EXPECT_TRUE(link.find_all(text + bad).empty());
        EXPECT_TRUE(link.find_all(bad + text).empty());
        EXPECT_EQ(Regex("b").replace_all("ab" + bad, "x"), "ab" + bad);
    }
}

}  // namespace
}  // namespace orvanta
