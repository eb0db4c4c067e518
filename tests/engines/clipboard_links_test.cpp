// The clipboard watch offers the first supported link of a copied text once: the same video copied
// again, under another address or inside another share text, is not offered a second time in a row.
#include "engines/clipboard_links.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvanta {
namespace {

TEST(ClipboardLinks, OffersEachVideoOnceInARow) {
    struct Step {
        std::string copied;
        const char* platform;  // nullptr: nothing offered
        const char* link;
    };
    const Step steps[] = {
        {"随便一段文字", nullptr, nullptr},
        {"https://example.com/watch?v=abc", nullptr, nullptr},
        {"【标题】 https://www.bilibili.com/video/BV1xx411c7mD/?share_source=copy。太好笑了", "bilibili",
         "https://www.bilibili.com/video/BV1xx411c7mD/?share_source=copy"},
        // The same video: another query, another letter case, in a share text or between other copies.
        {"https://www.bilibili.com/video/BV1xx411c7mD", nullptr, nullptr},
        {"无关的文字", nullptr, nullptr},
        {"看看 https://WWW.bilibili.com/video/BV1xx411c7mD?p=1", nullptr, nullptr},
        // Another part of it is another video.
        {"https://www.bilibili.com/video/BV1xx411c7mD?p=2", "bilibili",
         "https://www.bilibili.com/video/BV1xx411c7mD?p=2"},
        {"https://youtu.be/dQw4w9WgXcQ", "youtube", "https://youtu.be/dQw4w9WgXcQ"},
        // The first supported link counts; a foreign one before it is passed over.
        {"https://example.com/a 7.43 复制打开抖音 https://v.douyin.com/iRNBho6u/ 看看", "douyin",
         "https://v.douyin.com/iRNBho6u/"},
        // After another video, the first one is offered again.
        {"https://www.bilibili.com/video/BV1xx411c7mD", "bilibili", "https://www.bilibili.com/video/BV1xx411c7mD"},
        // A host that only looks like a platform's.
        {"https://bilibili.com.example.org/video/BV1xx411c7mE", nullptr, nullptr},
    };
    ClipboardLinks watch;
    for (const Step& step : steps) {
        const std::optional<ClipboardOffer> offer = watch.offer(step.copied);
        if (!step.platform) {
            EXPECT_FALSE(offer) << step.copied << " -> " << offer->link;
            continue;
        }
        ASSERT_TRUE(offer) << step.copied;
        EXPECT_EQ(offer->platform, step.platform) << step.copied;
        EXPECT_EQ(offer->link, step.link) << step.copied;
    }

    // A link the person entered themselves is not offered back to them.
    watch.remember("youtube", "https://www.youtube.com/watch?v=abcdefghijk");
    EXPECT_FALSE(watch.offer("看这个 https://www.youtube.com/watch?v=abcdefghijk"));
    // Only the start of a huge copy is read.
    EXPECT_FALSE(watch.offer(std::string(MAX_CLIPBOARD_SCAN, 'x') + " https://youtu.be/aaaaaaaaaaa"));
    EXPECT_TRUE(watch.offer(std::string(100, 'x') + " https://youtu.be/aaaaaaaaaaa"));
}

}  // namespace
}  // namespace orvanta
