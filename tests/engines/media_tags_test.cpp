/*
 * Turns video descriptions into tags and tags into an NFO document, and compares both with exact
 * values. tags_of works from a MediaInfo and a source address, while nfo_document writes XML from
 * a MediaTags alone. The two steps are tested apart: the date cases set only the date members, and
 * the document cases fill the tags by hand.
 */
#include <gtest/gtest.h>

#include "engines/media_tags.hpp"
#include "support/fake_tools.hpp"
#include "support/test_env.hpp"

namespace orvanta {
namespace {

TEST(MediaTags, FromTheDownloadersDescription) {
    const MediaInfo info =
        from_json<MediaInfo>(Json::parse(testing::read_file(testing::sample("ytdlp-dump-youtube.json"))));
    // The address passed in differs from the one in the description by its si parameter, so the
    // check on source_url tells which of the two was used.
    const MediaTags tags = tags_of(info, "https://youtu.be/dQw4w9WgXcQ?si=abc");
    EXPECT_EQ(tags.title, "示例视频：官方 MV (4K Remaster)");
    EXPECT_EQ(tags.uploader, "示例频道");
    EXPECT_EQ(tags.date, "2009-10-25");
    EXPECT_EQ(tags.description, "示例简介\n第二行");
    EXPECT_EQ(tags.source_url, "https://youtu.be/dQw4w9WgXcQ?si=abc");
    EXPECT_EQ(tags.cover_url, "https://i.ytimg.com/vi_webp/dQw4w9WgXcQ/maxresdefault.webp");
    EXPECT_EQ(tags.id, "dQw4w9WgXcQ");
    EXPECT_EQ(tags.platform, "youtube");
    // Without an address of its own the page's stands in.
    EXPECT_EQ(tags_of(info, "").source_url, "https://www.youtube.com/watch?v=dQw4w9WgXcQ");
}

TEST(MediaTags, DatesAsThePlatformsShowThem) {
    // 1577808000 is 2019-12-31 16:00 UTC, midnight of the new year in China.
    struct Case {
        // Eight digits naming a real day win over the timestamp, as 20091025 does. Anything else
        // falls through to the timestamp, or to no date without one.
        const char* upload_date;
        // Seconds since 1970 in UTC. Zero, negative values and times past the year 9999 give no
        // date; 253402300799 is the last second that still does.
        std::optional<std::int64_t> timestamp;
        // The address decides the time zone: 16:00 UTC on 31 December is already 1 January for
        // Bilibili and Douyin, but not for YouTube.
        const char* source;
        const char* date;
    };
    const Case cases[] = {
        {"20091025", 1577808000, "https://www.youtube.com/watch?v=x", "2009-10-25"},
        {"", 1577808000, "https://www.bilibili.com/video/BV1xK4y1C7aT?p=2", "2020-01-01"},
        {"", 1577808000, "https://www.douyin.com/video/1", "2020-01-01"},
        {"", 1577808000, "https://www.youtube.com/watch?v=x", "2019-12-31"},
        {"20230230", 1577808000, "https://www.youtube.com/watch?v=x", "2019-12-31"},  // no such day
        {"2023-01-01", std::nullopt, "https://www.youtube.com/watch?v=x", ""},
        {"", 0, "https://www.bilibili.com/video/BV1xK4y1C7aT", ""},
        {"", -86400, "https://www.youtube.com/watch?v=x", ""},
        {"", 1000000000000000, "https://www.youtube.com/watch?v=x", ""},  // past year 9999
        {"", 253402300799, "https://example.com/v", "9999-12-31"},
    };
    for (const Case& c : cases) {
        MediaInfo info;
        info.upload_date = c.upload_date;
        info.timestamp = c.timestamp;
        EXPECT_EQ(tags_of(info, c.source).date, c.date) << c.upload_date << " " << c.source;
    }
}

// The whole document around its elements.
std::string document(const std::string& elements) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<movie>\n" + elements +
           "</movie>\n";
}

TEST(MediaTags, NfoDocument) {
    MediaTags tags;
    tags.title = "示例视频";
    tags.uploader = "示例UP主";
    tags.date = "2020-01-01";
    tags.cover_url = "https://i0.hdslb.com/bfs/archive/a.jpg";
    tags.id = "BV1xK4y1C7aT";
    tags.platform = "bilibili";
    // The uploader fills both studio and director. The description was left empty, so there is no
    // plot element at all.
    EXPECT_EQ(nfo_document(tags),
              document("  <title>示例视频</title>\n  <premiered>2020-01-01</premiered>\n"
                       "  <studio>示例UP主</studio>\n  <director>示例UP主</director>\n"
                       "  <thumb>https://i0.hdslb.com/bfs/archive/a.jpg</thumb>\n"
                       "  <uniqueid type=\"bilibili\" default=\"true\">BV1xK4y1C7aT</uniqueid>\n"));

    // Markup, quotes, control characters, a broken byte and Windows line breaks from a hostile
    // description stay text; what XML cannot hold at all is left out.
    MediaTags hostile;
    // XML 1.0 forbids the characters 01 and 1f, so they vanish, while 7f and the tab are allowed
    // and stay.
    hostile.title = "</title><script>\"a\" & 'b'\x01\x1f\x7f\tend";
    // Both the CR LF pair and the lone CR become one line feed. The 0b is dropped, and the invalid
    // byte ff turns into the replacement character U+FFFD.
    hostile.description = "line 1\r\nline 2\rline 3\x0b\xff";
    hostile.cover_url = "https://i0.hdslb.com/a.jpg?x=1&y=<2>";
    hostile.id = "id\" default=\"false";
    // The platform is written inside an attribute, where an unescaped quote would end the value
    // early.
    hostile.platform = "you\"tube";
    EXPECT_EQ(
        nfo_document(hostile),
        document(
            "  <title>&lt;/title&gt;&lt;script&gt;&quot;a&quot; &amp; &apos;b&apos;\x7f\tend</title>\n"
            "  <plot>line 1\nline 2\nline 3\xef\xbf\xbd</plot>\n"
            "  <thumb>https://i0.hdslb.com/a.jpg?x=1&amp;y=&lt;2&gt;</thumb>\n"
            "  <uniqueid type=\"you&quot;tube\" default=\"true\">id&quot; default=&quot;false</uniqueid>\n"));

    // Nothing known: an empty movie, still a document.
    EXPECT_EQ(nfo_document(MediaTags{}), document(""));
}

}  // namespace
}  // namespace orvanta
