#include <gtest/gtest.h>

#include "engines/wbi.hpp"
#include "support/fake_tools.hpp"
#include "support/test_env.hpp"

namespace orvanta {
namespace {

const WbiKeys NAV_KEYS{"7cd084941338484aae1ad9425b84077c", "4932caff0ff746eab6f01bf08b70ac45"};

// The check values of the site's published example and of two requests of this program.
TEST(Wbi, SignaturesOfKnownRequests) {
    EXPECT_EQ(wbi_mixin_key(NAV_KEYS), "ea1db124af3c7062474693fa704f4ff8");

    const QueryPairs example = {{"foo", "114"}, {"bar", "514"}, {"zab", "1919810"}};
    EXPECT_EQ(wbi_signed_text(example, 1702204169), "bar=514&foo=114&wts=1702204169&zab=1919810");
    EXPECT_EQ(wbi_signature(example, 1702204169, NAV_KEYS), "8f6f2b5b3d485fe1886cec6a0be8c5d4");

    // Blanks as %20, Chinese as UTF-8 bytes, !'()* taken out of the value.
    const QueryPairs search = {
        {"mid", "2233445"}, {"pn", "1"}, {"ps", "30"}, {"order", "pubdate"}, {"keyword", "剪辑 (第2集)!"}};
    EXPECT_EQ(wbi_signed_text(search, 1735700000),
              "keyword=%E5%89%AA%E8%BE%91%20%E7%AC%AC2%E9%9B%86&mid=2233445&order=pubdate&pn=1&ps=30&wts="
              "1735700000");
    EXPECT_EQ(wbi_signature(search, 1735700000, NAV_KEYS), "0ded572deada5d92a3ad8e29f2193abe");

    EXPECT_EQ(wbi_signature({{"aid", "113245678901234"}, {"cid", "26512345678"}}, 1735700000, NAV_KEYS),
              "f17c326aabf3ce0fe80fc45d93a48ebd");

    // What is sent: the parameters as they were, then wts and w_rid.
    const QueryPairs sent = wbi_sign(example, NAV_KEYS, 1702204169);
    EXPECT_EQ(sent, (QueryPairs{{"foo", "114"},
                                {"bar", "514"},
                                {"zab", "1919810"},
                                {"wts", "1702204169"},
                                {"w_rid", "8f6f2b5b3d485fe1886cec6a0be8c5d4"}}));
}

TEST(Wbi, KeysOfNavAnswersLoggedInOrNot) {
    for (const char* name : {"bilibili-nav.json", "bilibili-nav-logged-out-wbi.json"}) {
        const std::optional<WbiKeys> keys =
            wbi_keys_of(Json::parse(testing::read_file(testing::sample(name))));
        ASSERT_TRUE(keys) << name;
        EXPECT_EQ(keys->img_key, NAV_KEYS.img_key) << name;
        EXPECT_EQ(keys->sub_key, NAV_KEYS.sub_key) << name;
    }
    // The older logged-out answer carries none.
    EXPECT_FALSE(
        wbi_keys_of(Json::parse(testing::read_file(testing::sample("bilibili-nav-logged-out.json")))));
}

}  // namespace
}  // namespace orvanta
