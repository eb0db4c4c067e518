// Danmaku: the comment document's reader, the ASS layout read back from the script it writes, the
// settings' JSON form and the fetch from a fake API that compresses as the real one does.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "engines/danmaku.hpp"
#include "support/fake_server.hpp"
#include "support/fake_tools.hpp"
#include "support/test_env.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

std::string sample_xml() {
    return testing::read_file(testing::sample("bilibili-danmaku.xml"));
}

// Wraps elements in the smallest document with a root and an id. The closing root tag always
// follows, which the case of an element still open at the root's end depends on.
std::string document_of(const std::string& elements) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><i><chatid>1</chatid>" + elements + "</i>";
}

// Builds a comment in the usual white, size 25 and scrolling mode; fields without a parameter keep
// their defaults. In these tests modes 1 and 6 scroll, 4 sits at the bottom, 5 at the top, 7 is
// skipped as advanced, and 8 and 9 are skipped as code.
DanmakuComment comment_at(double time, std::string text, int mode = 1, int size = 25,
                          std::uint32_t colour = 0xFFFFFF) {
    DanmakuComment comment;
    comment.time = time;
    comment.mode = mode;
    comment.font_size = size;
    comment.colour = colour;
    comment.text = std::move(text);
    return comment;
}

// A comment's fields but its text, in the order of "p", to compare in one go.
using Fields = std::tuple<double, int, int, std::uint32_t, std::int64_t, int, std::string, std::string,
                          std::optional<int>>;
// The order must match the Fields tuple above. A field added to one has to be added to the other,
// or the comparison no longer compiles or checks the wrong pair.
Fields fields_of(const DanmakuComment& c) {
    return {c.time, c.mode, c.font_size, c.colour, c.send_time, c.pool, c.sender, c.dmid, c.weight};
}

// ---------------------------------------------------------------------------------------------------
// The script read back: what a player would show, and where.

struct Shown {
    int layer = 0;
    double start = 0;
    double end = 0;
    bool scrolling = false;
    double x1 = 0;  // \move from x1 to x2 on row y; \pos: x1 == x2 (the centre, \an8)
    double x2 = 0;
    double y = 0;
    int size = 0;        // \fs, else the style's size
    std::string colour;  // the \c value, "" when none
    bool light_outline = false;
    std::string text;  // after the override block
    int lines = 1;

    // Holds for scrolling comments only. Their left edge ends at minus their width, so an x2 of
    // -80 means 80 pixels wide; for a fixed comment x2 is the centre and the result means nothing.
    double width() const { return -x2; }  // a scrolling comment leaves by its own width
    // A line is taken to be as high as the font size, so two lines at size 40 take 80 pixels.
    double height() const { return static_cast<double>(size) * lines; }
    // Interpolates the left edge between start and end. The two must differ, as their difference
    // is the divisor.
    double left_at(double when) const { return x1 + (x2 - x1) * (when - start) / (end - start); }
};

// What the tests need of one ASS file. The events keep the order of the Dialogue lines, which
// several tests rely on when they compare whole lists.
struct Script {
    std::string head;
    int width = 0;
    int height = 0;
    std::vector<std::string> style;  // the Style line's fields
    std::vector<Shown> events;
};

// Turns an ASS time into seconds: "1:02:03.50" gives 3600 + 120 + 3 + 0.5 = 3723.5. The last part
// is hundredths, not thousandths. A time of another shape fails the check, and the parts not read
// stay 0.
double seconds_of(const std::string& time) {
    int hours = 0, minutes = 0, seconds = 0, centiseconds = 0;
    EXPECT_EQ(std::sscanf(time.c_str(), "%d:%2d:%2d.%2d", &hours, &minutes, &seconds, &centiseconds), 4)
        << time;
    return hours * 3600.0 + minutes * 60.0 + seconds + centiseconds / 100.0;
}

// Reads the script line by line in one pass. The Style line must come before the first Dialogue
// line, since an event without its own size takes the style's, and at(2) throws when no style has
// been read. The checks are EXPECT and not ASSERT because ASSERT can only be used in functions
// that return void.
Script read_script(const std::string& ass) {
    Script script;
    // The script must open with the UTF-8 byte order mark, directly followed by the first section.
    EXPECT_TRUE(text::starts_with(ass, "\xEF\xBB\xBF[Script Info]\n"));
    for (const std::string& line : text::split(ass, "\n")) {
        if (text::starts_with(line, "PlayResX: ")) script.width = std::stoi(line.substr(10));
        if (text::starts_with(line, "PlayResY: ")) script.height = std::stoi(line.substr(10));
        if (text::starts_with(line, "Style: ")) script.style = text::split(line.substr(7), ",");
        if (!text::starts_with(line, "Dialogue: ")) continue;
        std::vector<std::string> fields = text::split(line.substr(10), ",");
        EXPECT_GE(fields.size(), 10u) << line;
        // The text is the tenth field and may hold commas, as the arguments of \move and \pos do.
        // The split cut it there, so the pieces are joined again with the commas put back.
        std::string body = fields[9];
        for (std::size_t i = 10; i < fields.size(); ++i) body += "," + fields[i];
        Shown shown;
        shown.layer = std::stoi(fields[0]);
        shown.start = seconds_of(fields[1]);
        shown.end = seconds_of(fields[2]);
        EXPECT_EQ(fields[3], "Danmaku");
        EXPECT_TRUE(text::starts_with(body, "{")) << line;
        // The first closing brace ends the override block. A brace typed by a user cannot be
        // mistaken for it, because the layout writes those as full-width characters, as
        // TextIsEscaped checks.
        const std::size_t close = body.find('}');
        const std::string tags = body.substr(1, close - 1);
        shown.text = body.substr(close + 1);
        shown.size = std::stoi(script.style.at(2));
        if (const std::size_t at = tags.find("\\move("); at != std::string::npos) {
            shown.scrolling = true;
            double y2 = 0;
            EXPECT_EQ(std::sscanf(tags.c_str() + at, "\\move(%lf,%lf,%lf,%lf)", &shown.x1, &shown.y,
                                  &shown.x2, &y2),
                      4);
            // Start and end row must agree: a scrolling comment moves sideways only.
            EXPECT_EQ(shown.y, y2) << line;
        } else {
            // What does not scroll must be placed by the middle of its top edge (\an8), so x1 is
            // the centre of the picture and y the top of the first line.
            EXPECT_TRUE(text::starts_with(tags, "\\an8\\pos(")) << line;
            EXPECT_EQ(std::sscanf(tags.c_str(), "\\an8\\pos(%lf,%lf)", &shown.x1, &shown.y), 2);
            shown.x2 = shown.x1;
        }
        // An \fs tag replaces the style's size for this one comment. std::stoi stops at the first
        // character that is no digit, so tags after the number do no harm.
        if (const std::size_t at = tags.find("\\fs"); at != std::string::npos)
            shown.size = std::stoi(tags.substr(at + 3));
        // Cuts out the value with both ampersands. For "\c&H0000FF&" at position 0 the closing
        // ampersand is at 10, so 9 characters are taken from position 2, "&H0000FF&". The outline
        // tag \3c does not match, as its backslash is followed by a 3.
        if (const std::size_t at = tags.find("\\c&H"); at != std::string::npos)
            shown.colour = tags.substr(at + 2, tags.find('&', at + 4) - at - 1);
        shown.light_outline = tags.find("\\3c&HFFFFFF&") != std::string::npos;
        // Counts the line breaks written as \N. A backslash that a user typed is followed by a
        // joiner character, so it adds no line.
        for (std::size_t at = shown.text.find("\\N"); at != std::string::npos;
             at = shown.text.find("\\N", at + 2))
            ++shown.lines;
        script.events.push_back(shown);
    }
    script.head = ass.substr(0, ass.find("[Events]"));
    return script;
}

// Whether two scrolling comments whose rows meet ever cover each other. Their gaps change linearly
// with time, so one stays ahead of the other over their common time exactly when it is ahead at both
// ends of it.
bool cover_each_other(const Shown& a, const Shown& b) {
    // The time both are on the picture. If one ends just as the other starts there is none, and
    // rows that only touch do not meet either.
    const double from = std::max(a.start, b.start);
    const double to = std::min(a.end, b.end);
    if (from >= to) return false;
    if (a.y + a.height() <= b.y || b.y + b.height() <= a.y) return false;
    // The front comment is the one further left. It is ahead while the left edge of the one behind
    // has not passed its tail; the small tolerance absorbs rounding in the coordinates. Either
    // comment may be the front one, so both orders are tried.
    const auto ahead = [&](const Shown& front, const Shown& back) {
        for (const double when : {from, to})
            if (back.left_at(when) < front.left_at(when) + front.width() - 1e-6) return false;
        return true;
    };
    return !ahead(a, b) && !ahead(b, a);
}

std::vector<std::string> texts_of(const Script& script) {
    std::vector<std::string> out;
    for (const Shown& shown : script.events) out.push_back(shown.text);
    return out;
}

// A busy stretch of comments: mostly scrolling, some top, bottom and reverse ones, three sizes, a few
// colours, CJK, Latin, emoji and the odd two-line comment, many at the same moment.
DanmakuDocument busy_document(std::size_t count, double seconds) {
    // The fixed seed repeats the same comments from run to run. The numbers of mt19937 are set by
    // the standard, those of uniform_real_distribution are not, so the times may differ with
    // another standard library.
    std::mt19937 random(20240601);
    const std::vector<std::string> pieces = {
        "前方高能", "哈哈哈", "awsl", "😂", "2333", "好耶", "The quick brown fox", "！", "名场面", "🎉🎉", "?"};
    DanmakuDocument document;
    for (std::size_t i = 0; i < count; ++i) {
        std::string text;
        const int words = 1 + static_cast<int>(random() % 6);
        for (int w = 0; w < words; ++w) text += pieces[random() % pieces.size()];
        if (random() % 40 == 0) text += "\n第二行";
        const unsigned roll = random() % 20;
        // Of 20 equally likely rolls, 0 to 13 scroll, 14 and 15 go to the top, 16 and 17 to the
        // bottom, and 18 and 19 are reverse: 70, 10, 10 and 10 per cent.
        const int mode = roll < 14 ? 1 : roll < 16 ? 5 : roll < 18 ? 4 : 6;
        // Values are repeated to weight them: three in five comments have the normal size, and
        // three in five are white in the next table.
        const int sizes[] = {18, 25, 25, 25, 36};
        const std::uint32_t colours[] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFE0302, 0x00CD00};
        // Rounds down to quarter seconds, so 10.37 becomes 10.25. In 120 seconds there are 480
        // such moments, so with 1500 comments many must share one.
        const double time = std::floor(std::uniform_real_distribution<double>(0, seconds)(random) * 4) / 4;
        document.comments.push_back(comment_at(time, text, mode, sizes[random() % 5], colours[random() % 5]));
    }
    return document;
}

// ---------------------------------------------------------------------------------------------------
// The reader

TEST(DanmakuParser, ReadsTheSampleDocument) {
    const DanmakuDocument document = parse_danmaku_xml(sample_xml());
    // The id does not fit in 32 bits, so it has to be read and stored as a 64-bit number.
    EXPECT_EQ(document.cid, 26512345678);
    EXPECT_FALSE(document.closed);
    EXPECT_EQ(document.malformed, 0);
    ASSERT_EQ(document.comments.size(), 16u);

    // In the document's order, not sorted by time.
    std::vector<double> times;
    // The times are compared as read: 12.5 comes before 3.214. Sorting is left to the layout, and
    // ScrollingLanes checks it there.
    for (const DanmakuComment& comment : document.comments) times.push_back(comment.time);
    EXPECT_EQ(times, (std::vector<double>{12.5, 3.214, 5.0, 7.831, 14.222, 20.017, 25.666, 30.0, 45.1, 60.0,
                                          75.321, 101.045, 120.5, 0.0, 930.888, 88.2}));

    // The id is past 2^53 and kept digit for digit.
    EXPECT_EQ(fields_of(document.comments[0]),
              Fields(12.5, 5, 25, 16776960, 1729601001, 0, "7ba5bd0b", "1467302214158412544", 11));
    EXPECT_EQ(document.comments[0].text, "【顶部】本期重点：剪切与转场");

    EXPECT_EQ(document.comments[2].text, "开头好评😂👍");
    EXPECT_EQ(document.comments[3].sender, "bcf4984");  // 7 characters: no zero padding
    EXPECT_EQ(document.comments[7].text, "a < b && c > d，转义测试 & 完");
    // This comment's text is a script. Its line breaks and decoded "<" and "&&" must survive the
    // reader, although the layout later leaves it out as code.
    EXPECT_EQ(document.comments[9].mode, 8);
    EXPECT_EQ(document.comments[9].pool, 2);
    EXPECT_TRUE(text::contains(document.comments[9].text, "fontsize: 30"));
    EXPECT_TRUE(text::contains(document.comments[9].text,
                               "lifeTime: 5});\nScriptManager.pushEl(t);\nif (t.x < 200 && t.y > 0)"));
    EXPECT_EQ(document.comments[10].text, "紫色：“引号”和'单引号'");
    // A weight of 0 is a value of its own. An attribute without a weight reads as no value
    // instead, as the older form with eight fields shows below.
    EXPECT_EQ(document.comments[12].weight, 0);
    EXPECT_EQ(document.comments[15].pool, 1);
}

TEST(DanmakuParser, AwkwardElements) {
    // A sound attribute with nine fields, for the cases where only the text or the nesting around
    // it is unusual.
    const std::string p = " p=\"1.5,1,25,16777215,1729600000,0,abc123,42,5\"";
    struct Case {
        const char* name;
        std::string elements;
        std::vector<std::string> texts;  // of the comments read, in order
        std::int64_t malformed = 0;
    };
    // References are decoded once, so "&amp;amp;" ends as "&amp;". Those to zero, a surrogate or a
    // number past U+10FFFF become U+FFFD, as does each byte that is not valid UTF-8, while unknown
    // names stay as typed. Damage costs only the element it is in: it is counted as malformed and
    // reading goes on at the next one, so "next" is still read after an element left open. An
    // empty text is no damage and gives an empty comment.
    const std::vector<Case> cases = {
        {"named references", "<d" + p + ">&quot;x&apos; &lt;b&gt; &amp;amp;</d>", {"\"x' <b> &amp;"}},
        {"numeric references", "<d" + p + ">&#20320;&#x597D;&#X1F600;</d>", {"你好😀"}},
        {"references to no character",
         "<d" + p + ">&#0;&#xD800;&#x110000;&#9999999999;</d>",
         {"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}},
        {"a bare ampersand and unknown names stay",
         "<d" + p + ">AT&T &nbsp; &#xZZ; &#; & ;</d>",
         {"AT&T &nbsp; &#xZZ; &#; & ;"}},
        {"CDATA between text", "<d" + p + ">前<![CDATA[<b>&amp;</b>]]>后</d>", {"前<b>&amp;</b>后"}},
        {"emoji, quotes and a line break",
         "<d" + p + ">👍🏻 \"引号\"\n第二行</d>",
         {"👍🏻 \"引号\"\n第二行"}},
        {"empty texts", "<d" + p + "></d><d" + p + "/>", {"", ""}},
        {"single quotes, blanks around '=', other attributes first",
         "<d id='7' p = '2,4,25,255,0,0,a,1'>x</d>",
         {"x"}},
        {"invalid UTF-8", "<d" + p + ">a\xFF\xC3z</d>", {"a\xEF\xBF\xBD\xEF\xBF\xBDz"}},
        {"an XML comment inside the text", "<d" + p + ">a<!-- no -->b</d>", {"ab"}},
        {"too few fields", "<d p=\"1,1,25,16777215,0,0,a\">x</d><d" + p + ">ok</d>", {"ok"}, 1},
        {"time that is no number", "<d p=\"abc,1,25,16777215,0,0,a,1\">x</d>", {}, 1},
        {"negative time", "<d p=\"-1,1,25,16777215,0,0,a,1\">x</d>", {}, 1},
        {"mode outside 1-9", "<d p=\"1,10,25,16777215,0,0,a,1\">x</d><d p=\"1,0,25,1,0,0,a,1\">y</d>", {}, 2},
        {"no p attribute", "<d>x</d><d q=\"1,1,25,16777215,0,0,a,1\">y</d>", {}, 2},
        {"an element left open before the next", "<d" + p + ">lost<d" + p + ">next</d>", {"next"}, 1},
        {"an element inside the text", "<d" + p + ">a<b>bold</b></d><d" + p + ">next</d>", {"next"}, 1},
        {"a tag cut off by the next", "<d p=\"1,1,25<d" + p + ">next</d>", {"next"}, 1},
        {"the root ending an open element", "<d" + p + ">ok</d><d" + p + ">cut", {"ok"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Texts and count are compared together, so an element cannot vanish without being counted
        // as malformed.
        const DanmakuDocument document = parse_danmaku_xml(document_of(c.elements));
        std::vector<std::string> texts;
        for (const DanmakuComment& comment : document.comments) texts.push_back(comment.text);
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(document.malformed, c.malformed);
    }
}

TEST(DanmakuParser, FieldsOfOlderAndDamagedAttributes) {
    // The second element has blanks around its values and words where numbers belong. It is still
    // read because time and mode, the two values the layout cannot do without, are sound; the
    // tenth field is ignored.
    const DanmakuDocument document = parse_danmaku_xml(
        document_of("<d p=\"3.5,4,18,65280,1600000000,1,ff,99\">eight fields</d>"
                    "<d p=\" 7 , 5 , big , red , soon , x , a , 1 , heavy , extra \">damaged</d>"));
    ASSERT_EQ(document.comments.size(), 2u);
    // The colour is a decimal number in the attribute: 65280 is 0x00FF00, green.
    EXPECT_EQ(fields_of(document.comments[0]), Fields(3.5, 4, 18, 0x00FF00, 1600000000, 1, "ff", "99", {}));
    // Time and mode are sound; what else is damaged reads as the usual value.
    EXPECT_EQ(fields_of(document.comments[1]), Fields(7, 5, 25, 0xFFFFFF, 0, 0, "a", "1", {}));
}

TEST(DanmakuParser, WholeDocuments) {
    const std::string empty = "弹幕文件是空的。";
    const std::string foreign = "弹幕文件无法读取：它不是 B站的弹幕 XML 文档。";
    // Blanks or a byte order mark alone count as empty and get a message of their own. The HTML
    // page does hold an <i> element, but not as its root, so it is refused as foreign.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"", empty},
        {" \r\n\t", empty},
        {"\xEF\xBB\xBF", empty},
        {R"({"code":-404,"message":"啥都木有","ttl":1})", foreign},
        {"x\x9C\xCB\x48\xCD", foreign},  // still compressed
        {"<!DOCTYPE html><html><body><i class=\"icon\"></i></body></html>", foreign},
        {"<?xml version=\"1.0\"?><!-- nothing -->", foreign},
    };
    for (const auto& [body, message] : refused) {
        SCOPED_TRACE(body);
        try {
            parse_danmaku_xml(body);
            ADD_FAILURE() << "read as a document";
        } catch (const AppError& error) {
            EXPECT_EQ(error.what(), message);
        }
    }

    // An empty root is a valid document without comments, unlike the empty bodies above, which
    // throw. A byte order mark, blanks and an XML comment may come before it.
    DanmakuDocument document = parse_danmaku_xml("\xEF\xBB\xBF <?xml version=\"1.0\"?><!-- c --><i/>");
    EXPECT_TRUE(document.comments.empty());
    // A state of 1 marks the document as closed, and the id is read despite the blanks around it.
    document = parse_danmaku_xml("<i><state>1</state><chatid> 77 </chatid><maxlimit>8000</maxlimit></i>");
    EXPECT_TRUE(document.closed);
    EXPECT_EQ(document.cid, 77);
    // A body cut off in transfer keeps what came whole.
    document = parse_danmaku_xml("<i><d p=\"1,1,25,0,0,0,a,1\">ok</d><d p=\"2,1,25,0,0,0,a,2\">cu");
    ASSERT_EQ(document.comments.size(), 1u);
    EXPECT_EQ(document.comments[0].text, "ok");
    // The element that was cut off is dropped and counted, not kept with half its text.
    EXPECT_EQ(document.malformed, 1);
}

// ---------------------------------------------------------------------------------------------------
// The layout

TEST(DanmakuLayout, BusyVideosNeverOverlap) {
    const DanmakuDocument document = busy_document(1500, 120);
    struct Picture {
        int width;
        int height;
        double area;
    };
    // Covers a wide picture with part of its height for scrolling, a smaller one using its full
    // height, and an upright one using half. The lane height and the widths change with the size.
    for (const Picture picture :
         {Picture{1920, 1080, 0.75}, Picture{1280, 720, 1.0}, Picture{1080, 1920, 0.5}}) {
        SCOPED_TRACE(std::to_string(picture.width) + "x" + std::to_string(picture.height));
        DanmakuOptions options;
        options.scroll_area = picture.area;
        const DanmakuConversion result = danmaku_to_ass(document, picture.width, picture.height, options);
        const Script script = read_script(result.ass);
        EXPECT_EQ(script.width, picture.width);
        EXPECT_EQ(script.height, picture.height);
        EXPECT_EQ(result.kept, static_cast<std::int64_t>(script.events.size()));
        // A comment ends in exactly one of these five counts, so together they must give the size
        // of the document. One that is lost or counted twice breaks the sum.
        EXPECT_EQ(result.kept + result.dropped_by_density + result.dropped_by_filter +
                      result.skipped_advanced + result.skipped_code,
                  static_cast<std::int64_t>(document.comments.size()));
        EXPECT_GT(result.dropped_by_density, 0);  // far more than fits
        EXPECT_GT(result.kept, 300);

        // The pointers lead into script.events, which must not grow or be changed while they are
        // in use.
        std::vector<const Shown*> scrolling, fixed;
        for (const Shown& shown : script.events) {
            if (shown.scrolling) {
                scrolling.push_back(&shown);
                EXPECT_EQ(shown.layer, 0);
                EXPECT_DOUBLE_EQ(shown.end - shown.start, options.scroll_duration);
                EXPECT_EQ(shown.x1, picture.width);  // enters at the right edge, leaves past the left
                EXPECT_GT(shown.width(), 0);
                // Scrolling comments stay inside their share of the height, 0.75 of 1080 or 810
                // pixels in the first picture. The tiny margin covers the rounding of that
                // product.
                EXPECT_LE(shown.y + shown.height(), picture.area * picture.height + 1e-9);
            } else {
                fixed.push_back(&shown);
                EXPECT_EQ(shown.layer, 1);
                EXPECT_DOUBLE_EQ(shown.end - shown.start, options.fixed_duration);
                EXPECT_EQ(shown.x1, picture.width / 2);
                // Fixed comments may use the whole height, because scroll_area limits only the
                // scrolling ones.
                EXPECT_LE(shown.y + shown.height(), picture.height);
            }
            EXPECT_GE(shown.y, 0);
        }
        // Compares all pairs of scrolling comments. ASSERT stops at the first overlap, since one
        // wrong lane could otherwise print a flood of failures.
        for (std::size_t a = 0; a < scrolling.size(); ++a)
            for (std::size_t b = a + 1; b < scrolling.size(); ++b)
                ASSERT_FALSE(cover_each_other(*scrolling[a], *scrolling[b]))
                    << scrolling[a]->text << " at " << scrolling[a]->start << " / " << scrolling[b]->text
                    << " at " << scrolling[b]->start;
        for (std::size_t a = 0; a < fixed.size(); ++a)
            for (std::size_t b = a + 1; b < fixed.size(); ++b) {
                const Shown& one = *fixed[a];
                const Shown& other = *fixed[b];
                // Both comparisons are strict, so a comment may take a place at the very moment
                // the one before it ends there.
                const bool together = one.start < other.end && other.start < one.end;
                const bool rows_meet = one.y < other.y + other.height() && other.y < one.y + one.height();
                ASSERT_FALSE(together && rows_meet) << one.text << " / " << other.text;
            }
    }
}

TEST(DanmakuLayout, ScrollingLanes) {
    DanmakuDocument document;
    document.comments = {
        comment_at(2, "短的"),  // as slow as the first: the first lane is clear
        comment_at(0, "甲乙"),  // sorted first ...
        comment_at(0, "丙丁"),  // ... and equal times keep their order
        comment_at(2, std::string(20, 'x') +
                          "很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长"),
        comment_at(2.1, "两行\n的弹幕"),  // two lanes at once
    };
    // Reverse comments scroll the same way.
    document.comments.push_back(comment_at(9, "反向", 6));
    // The speed is the picture width plus the comment's own width over 8 seconds. "甲乙" is 80 wide
    // and moves at 2000 / 8 = 250 pixels a second, so at 2 s it spans 1420 to 1500 and has left
    // the right edge free. "短的" has the same width and speed, never catches up and can share lane
    // 0.
    const Script script = read_script(danmaku_to_ass(document, 1920, 1080, {}).ass);
    std::vector<std::pair<std::string, double>> rows;
    for (const Shown& shown : script.events) rows.emplace_back(shown.text, shown.y);
    // The long comment is fast: it would catch up with the short ones in lanes 0 and 1 before they
    // leave, though their tails cleared the edge long ago. The short one at 2 s fits behind "甲乙".
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, double>>{{"甲乙", 0},
                                                                 {"丙丁", 40},
                                                                 {"短的", 0},
                                                                 {script.events[3].text, 80},
                                                                 {"两行\\N的弹幕", 120},
                                                                 {"反向", 0}}));
    // Two lines of 40 need two neighbouring lanes. At 2.1 s the tail of "短的" is still past the
    // right edge and the long comment holds lane 2, so the first free pair starts at lane 3, which
    // is row 120.
    EXPECT_EQ(script.events[4].lines, 2);
    EXPECT_TRUE(script.events[5].scrolling);
}

TEST(DanmakuLayout, TextWidthsFromTheCharacters) {
    // Bounds for the width the layout assumes. Full-width characters and emoji must be exactly one
    // em, while Latin letters are an estimate and get a range.
    struct Case {
        std::string text;
        double low;  // in em of the comment's size
        double high;
    };
    const std::vector<Case> cases = {
        {"中文中文", 4, 4},      {"ｆｕｌｌ", 4, 4},      {"😂👍", 2, 2},
        {"abcd", 2, 2.4},        {"e\xCC\x81", 0.5, 0.6},  // a combining accent takes no room
        {"中a\n中文中文", 4, 4},                           // the widest line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DanmakuDocument document;
        // Size 36 is shown at 58 on this picture, so four full-width characters must come out at 4
        // * 58 = 232 pixels.
        document.comments = {comment_at(0, c.text, 1, 36)};
        const Shown shown = read_script(danmaku_to_ass(document, 1920, 1080, {}).ass).events.at(0);
        EXPECT_GE(shown.width(), c.low * shown.size);
        // The upper bound is rounded up because the layout may do so to reach a whole pixel: 2.4 *
        // 58 = 139.2 allows 140.
        EXPECT_LE(shown.width(), std::ceil(c.high * shown.size));
    }
}

TEST(DanmakuLayout, TopAndBottomStack) {
    // Lanes are 40 high. Top comments fill them downwards from 0, bottom ones upwards from 1080 -
    // 40 = 1040. A comment takes the first free lane, so "顶5" returns to row 0 at 5 s, the moment
    // "顶1" ends.
    DanmakuDocument document;
    for (const char* text : {"顶1", "顶2", "顶3"}) document.comments.push_back(comment_at(1, text, 5));
    for (const char* text : {"底1", "底2"}) document.comments.push_back(comment_at(1, text, 4));
    document.comments.push_back(comment_at(2, "顶4", 5));  // the first three still show
    document.comments.push_back(comment_at(5, "顶5", 5));  // they ended at 5 s
    document.comments.push_back(comment_at(5, "底3", 4));
    document.comments.push_back(comment_at(5.5, "顶6", 5));
    document.comments.push_back(comment_at(5.5, "两行\n顶", 5));  // two free lanes together: past "顶4"
    DanmakuOptions options;
    // Set here so that the end times below do not hang on the default value.
    options.fixed_duration = 4;
    const Script script = read_script(danmaku_to_ass(document, 1920, 1080, options).ass);
    std::vector<std::tuple<std::string, double, double>> placed;
    for (const Shown& shown : script.events) placed.emplace_back(shown.text, shown.y, shown.end);
    // At 5.5 s rows 0 and 40 are taken, and "顶4" keeps row 120 until 6 s. Row 80 is free but has
    // no free neighbour, so the comment of two lines goes to 160.
    EXPECT_EQ(placed, (std::vector<std::tuple<std::string, double, double>>{{"顶1", 0, 5},
                                                                            {"顶2", 40, 5},
                                                                            {"顶3", 80, 5},
                                                                            {"底1", 1040, 5},
                                                                            {"底2", 1000, 5},
                                                                            {"顶4", 120, 6},
                                                                            {"顶5", 0, 9},
                                                                            {"底3", 1040, 9},
                                                                            {"顶6", 40, 9.5},
                                                                            {"两行\\N顶", 160, 9.5}}));
}

TEST(DanmakuLayout, SizesAndColours) {
    struct Case {
        int width;
        int height;
        int size;
        std::uint32_t colour;
        double scale;
        int style_size;  // a normal comment's
        int shown_size;
        // ASS writes blue first, so 0x4266BE becomes "&HBE6642&". White is the style's own colour
        // and gets no tag, hence the empty string.
        std::string ass_colour;
        bool light_outline;
    };
    // A normal comment is 40 high on 1080 lines, and others follow from size / 25: 40 * 18 / 25 =
    // 28.8 gives 29. On 720 lines the normal size is 26.67, shown as 27, and size 36 gives 26.67 *
    // 1.44 = 38.4, so 38. Starting from the rounded 27 would give 39, so rounding has to come
    // last. Dark colours such as 0x202020 get a light outline; 0x808080 does not.
    const std::vector<Case> cases = {
        {1920, 1080, 25, 0xFFFFFF, 1, 40, 40, "", false},
        {1920, 1080, 18, 0xFFFFFF, 1, 40, 29, "", false},
        {1920, 1080, 36, 0xFFFFFF, 1, 40, 58, "", false},
        {1280, 720, 25, 0xFFFFFF, 1, 27, 27, "", false},
        {1280, 720, 36, 0xFFFFFF, 1, 27, 38, "", false},
        {3840, 2160, 18, 0xFFFFFF, 1, 80, 58, "", false},
        {1080, 1920, 25, 0xFFFFFF, 1, 40, 40, "", false},  // portrait: by the width
        {1920, 1080, 25, 0xFFFFFF, 1.5, 60, 60, "", false},
        {0, 0, 25, 0xFFFFFF, 1, 40, 40, "", false},           // unknown size: 1080p
        {1, 2000000000, 25, 0xFFFFFF, 1, 40, 40, "", false},  // no video is that high
        {1920, 1080, 25, 0xFF0000, 1, 40, 40, "&H0000FF&", false},
        {1920, 1080, 25, 0x00CD00, 1, 40, 40, "&H00CD00&", false},
        {1920, 1080, 25, 0x4266BE, 1, 40, 40, "&HBE6642&", false},
        {1920, 1080, 25, 0x000000, 1, 40, 40, "&H000000&", true},
        {1920, 1080, 25, 0x202020, 1, 40, 40, "&H202020&", true},
        {1920, 1080, 25, 0x808080, 1, 40, 40, "&H808080&", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + "p size " + std::to_string(c.size) + " colour " +
                     std::to_string(c.colour));
        DanmakuDocument document;
        document.comments = {comment_at(0, "弹幕", 1, c.size, c.colour)};
        DanmakuOptions options;
        options.font_scale = c.scale;
        const Script script = read_script(danmaku_to_ass(document, c.width, c.height, options).ass);
        // The style holds the normal size even if the only comment has another one, which then
        // carries its own \fs tag.
        EXPECT_EQ(script.style.at(2), std::to_string(c.style_size));
        const Shown& shown = script.events.at(0);
        EXPECT_EQ(shown.size, c.shown_size);
        EXPECT_EQ(shown.colour, c.ass_colour);
        EXPECT_EQ(shown.light_outline, c.light_outline);
    }
}

TEST(DanmakuLayout, StyleFromTheSettings) {
    // A document without comments still yields a script with its Style line, which is all this
    // test reads.
    const auto style = [](const DanmakuOptions& options) {
        return read_script(danmaku_to_ass(DanmakuDocument{}, 1920, 1080, options).ass).style;
    };
    // Name, font, size, primary, secondary, outline colour, back, bold, ..., outline width, shadow, alignment
    std::vector<std::string> fields = style({});
    EXPECT_EQ(fields.at(1), "Microsoft YaHei");
    // ASS stores transparency, not opacity: (1 - 0.8) * 255 = 51, which is 33 in hexadecimal. Full
    // opacity is therefore 00 further down.
    EXPECT_EQ(fields.at(3), "&H33FFFFFF");  // 80 % opaque
    EXPECT_EQ(fields.at(5), "&H33000000");
    // ASS writes true as -1 and false as 0.
    EXPECT_EQ(fields.at(7), "-1");
    EXPECT_EQ(fields.at(16), "1.50");
    EXPECT_EQ(fields.at(18), "7");

    DanmakuOptions options;
    options.font_family = "Noto Sans CJK SC,Bold{\\b1}";  // set directly, not read from JSON
    options.opacity = 1;
    options.bold = false;
    options.outline = 0;
    fields = style(options);
    // A comma kept from the font name would add a field and shift the ones behind it, so the count
    // is asserted before they are read by position.
    ASSERT_EQ(fields.size(), 23u);
    EXPECT_EQ(fields.at(1), "Noto Sans CJK SCBoldb1");
    EXPECT_EQ(fields.at(3), "&H00FFFFFF");
    EXPECT_EQ(fields.at(7), "0");
    EXPECT_EQ(fields.at(16), "0.00");
}

TEST(DanmakuLayout, TextIsEscaped) {
    DanmakuDocument document;
    // Braces become full-width characters so that they cannot open an override block, and each
    // typed backslash gets a joiner behind it. The CR LF pair is one line break, the tab becomes a
    // blank and the control character disappears.
    document.comments = {comment_at(0, "{\\an1}x\\Ny\r\nz\t\x01\\h")};
    const Script script = read_script(danmaku_to_ass(document, 1920, 1080, {}).ass);
    ASSERT_EQ(script.events.size(), 1u);
    const std::string joiner = "\xE2\x81\xA0";  // U+2060: a backslash never starts an escape
    EXPECT_EQ(script.events[0].text,
              "\xEF\xBD\x9B\\" + joiner + "an1\xEF\xBD\x9Dx\\" + joiner + "Ny\\Nz \\" + joiner + "h");
    EXPECT_EQ(script.events[0].lines, 2);
}

TEST(DanmakuLayout, FiltersAndSkippedKinds) {
    DanmakuDocument document;
    // The comments are 10 seconds apart, longer than one stays on the picture, so none can be
    // dropped for lack of room and only the filters and kinds decide.
    document.comments = {comment_at(0, "白"),          comment_at(10, "红", 1, 25, 0xFF0000),
                         comment_at(20, "反", 6),      comment_at(30, "顶", 5),
                         comment_at(40, "底", 4),      comment_at(50, " \u3000\n"),  // nothing to show
                         comment_at(60, "[\"0\"]", 7), comment_at(70, "code", 8),
                         comment_at(80, "bas", 9)};
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*set)(DanmakuOptions&);
        std::vector<std::string> shown;
        std::int64_t filtered;
    };
    // The comment of blanks counts as filtered even with no filter set, so the counts start at 1.
    // Blocking scrolling comments takes the reverse one too, which makes 3 + 1 = 4. With all
    // filters on, five comments and the blank one give 6.
    const std::vector<Case> cases = {
        {"none", [](DanmakuOptions&) {}, {"白", "红", "反", "顶", "底"}, 1},
        {"scrolling", [](DanmakuOptions& o) { o.block_scrolling = true; }, {"顶", "底"}, 4},
        {"top", [](DanmakuOptions& o) { o.block_top = true; }, {"白", "红", "反", "底"}, 2},
        {"bottom", [](DanmakuOptions& o) { o.block_bottom = true; }, {"白", "红", "反", "顶"}, 2},
        {"coloured", [](DanmakuOptions& o) { o.block_coloured = true; }, {"白", "反", "顶", "底"}, 2},
        {"all",
         [](DanmakuOptions& o) {
             o.block_scrolling = o.block_top = o.block_bottom = o.block_coloured = true;
         },
         {},
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DanmakuOptions options;
        c.set(options);
        const DanmakuConversion result = danmaku_to_ass(document, 1920, 1080, options);
        EXPECT_EQ(texts_of(read_script(result.ass)), c.shown);
        EXPECT_EQ(result.kept, static_cast<std::int64_t>(c.shown.size()));
        EXPECT_EQ(result.dropped_by_filter, c.filtered);
        EXPECT_EQ(result.dropped_by_density, 0);
        // The kinds that cannot be shown are counted apart from the filters: mode 7 as advanced, 8
        // and 9 as code. The numbers stay the same whichever filter is set.
        EXPECT_EQ(result.skipped_advanced, 1);
        EXPECT_EQ(result.skipped_code, 2);
    }

    const DanmakuConversion sample = danmaku_to_ass(parse_danmaku_xml(sample_xml()), 1920, 1080, {});
    // The sample's 16 comments split into 14 shown, one advanced and one code.
    EXPECT_EQ(sample.kept, 14);
    EXPECT_EQ(sample.skipped_advanced, 1);
    EXPECT_EQ(sample.skipped_code, 1);
    EXPECT_EQ(sample.dropped_by_density + sample.dropped_by_filter, 0);
}

TEST(DanmakuLayout, DensityCap) {
    // A tenth of 1080 lines holds two lanes: of six comments at once, four find none.
    DanmakuDocument crowd;
    for (int i = 0; i < 6; ++i) crowd.comments.push_back(comment_at(3, "同时" + std::to_string(i)));
    DanmakuOptions narrow;
    // Gives 108 pixels for scrolling, where only two whole lanes of 40 fit.
    narrow.scroll_area = 0.1;
    DanmakuConversion result = danmaku_to_ass(crowd, 1920, 1080, narrow);
    EXPECT_EQ(texts_of(read_script(result.ass)), (std::vector<std::string>{"同时0", "同时1"}));
    EXPECT_EQ(result.dropped_by_density, 4);

    // At most three on the picture: the lanes have room, the cap decides, and a place frees up when
    // the first comment has gone (8 s later).
    DanmakuDocument stream;
    // The comments start half a second apart and stay for 8 s, so the first three fill the cap
    // until "第0" ends at 8 s. The seven after them are dropped, not delayed, and "之后" at exactly 8
    // s gets the free place.
    for (int i = 0; i < 10; ++i) stream.comments.push_back(comment_at(i * 0.5, "第" + std::to_string(i)));
    stream.comments.push_back(comment_at(8, "之后"));
    DanmakuOptions capped;
    capped.max_on_screen = 3;
    result = danmaku_to_ass(stream, 1920, 1080, capped);
    EXPECT_EQ(texts_of(read_script(result.ass)), (std::vector<std::string>{"第0", "第1", "第2", "之后"}));
    EXPECT_EQ(result.dropped_by_density, 7);
    // The default cap of 0 means no limit, so all 11 comments fit.
    EXPECT_EQ(danmaku_to_ass(stream, 1920, 1080, {}).kept, 11);
}

TEST(DanmakuLayout, SamplePassesFfmpegSubtitlesFilter) {
    const std::string ffmpeg = "/usr/bin/ffmpeg";
    if (!fs::exists(ffmpeg)) GTEST_SKIP() << "no " << ffmpeg << ": the script is not rendered";
    const testing::CommandResult filters = testing::run_program({ffmpeg, "-hide_banner", "-filters"});
    // The filter exists only in FFmpeg builds with libass, so the test is skipped, not failed,
    // where it is absent.
    if (!text::contains(filters.out, " subtitles ")) GTEST_SKIP() << "FFmpeg has no libass subtitles filter";

    const DanmakuConversion result = danmaku_to_ass(parse_danmaku_xml(sample_xml()), 1920, 1080, {});
    const fs::path file = testing::make_temp_dir("danmaku") / "sample.ass";
    testing::write_file(file, result.ass);
    const Script script = read_script(result.ass);
    // The latest end decides how long the test picture runs. It is cut to whole seconds and one is
    // added, so an end at 12.5 gives 13 seconds and the last comment is still covered.
    double last = 0;
    for (const Shown& shown : script.events) last = std::max(last, shown.end);
    // One frame a second over the whole script: every comment is drawn at least once.
    const testing::CommandResult run =
        testing::run_program({ffmpeg, "-nostdin", "-hide_banner", "-v", "warning", "-f", "lavfi", "-i",
                              "color=s=1920x1080:r=1:d=" + std::to_string(static_cast<int>(last) + 1), "-vf",
                              "subtitles=filename='" + text::from_path(file) + "'", "-f", "null", "-"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Whatever libass says, other than which fonts this machine lacks, is about the script.
    std::vector<std::string> complaints;
    for (const std::string& line : text::split(run.err, "\n"))
        if (!line.empty() && !text::contains(line, "fontselect") && !text::contains(line, "Glyph 0x"))
            complaints.push_back(line);
    EXPECT_TRUE(complaints.empty()) << text::join(complaints, "\n");
}

// ---------------------------------------------------------------------------------------------------
// The settings

TEST(DanmakuOptionsJson, StoredFormAndRoundTrip) {
    // Compares the written text itself, which fixes the order of the members and the form of
    // numbers such as 1.0.
    EXPECT_EQ(
        json::dump_line(to_json(DanmakuOptions{})),
        R"({"font_family": "Microsoft YaHei", "font_scale": 1.0, "scroll_duration": 8.0, )"
        R"("fixed_duration": 4.0, "opacity": 0.8, "scroll_area": 0.75, "max_on_screen": 0, )"
        R"("block_scrolling": false, "block_top": false, "block_bottom": false, "block_coloured": false, )"
        R"("bold": true, "outline": 1.5})");

    // Every member gets a value other than its default. One that is not written or not read would
    // fall back to the default and make the comparison fail.
    DanmakuOptions changed;
    changed.font_family = "思源黑体";
    changed.font_scale = 1.25;
    changed.scroll_duration = 12;
    changed.fixed_duration = 6.5;
    changed.opacity = 0.35;
    changed.scroll_area = 0.5;
    changed.max_on_screen = 120;
    changed.block_scrolling = changed.block_top = changed.block_bottom = changed.block_coloured = true;
    changed.bold = false;
    changed.outline = 0;
    // Members this program does not know must survive being read and written again, so that the
    // settings of another version are not lost.
    changed.extra = Json::object({{"from_a_newer_version", Json::array({1, "a"})}});
    const Json stored = to_json(changed);
    EXPECT_EQ(to_json(from_json<DanmakuOptions>(Json::parse(json::dump_file(stored)))), stored);
}

TEST(DanmakuOptionsJson, LenientReading) {
    // The expected result is the defaults with one member replaced, so a bad value must not
    // disturb its neighbours.
    const Json defaults = to_json(DanmakuOptions{});
    struct Case {
        Json stored;
        const char* member;
        Json read;
    };
    // Numbers outside their range move to the nearest limit, so a font_scale of 10 reads as 3.0
    // and -1 as 0.3. A number in a string is accepted, but other types give the default: "no"
    // leaves bold on. The count is rounded, 12.6 to 13. Font names lose outer blanks, commas and
    // braces, which would break the Style line, and are cut to 64 characters.
    const std::vector<Case> cases = {
        {{{"font_scale", 10}}, "font_scale", 3.0},
        {{{"font_scale", -1}}, "font_scale", 0.3},
        {{{"font_scale", "1.5"}}, "font_scale", 1.5},
        {{{"font_scale", "big"}}, "font_scale", 1.0},
        {{{"font_scale", true}}, "font_scale", 1.0},
        {{{"font_scale", nullptr}}, "font_scale", 1.0},
        {{{"scroll_duration", 0}}, "scroll_duration", 2.0},
        {{{"scroll_duration", 99}}, "scroll_duration", 30.0},
        {{{"fixed_duration", 0.2}}, "fixed_duration", 1.0},
        {{{"opacity", 1.7}}, "opacity", 1.0},
        {{{"opacity", -0.5}}, "opacity", 0.0},
        {{{"scroll_area", 0}}, "scroll_area", 0.1},
        {{{"max_on_screen", 12.6}}, "max_on_screen", 13},
        {{{"max_on_screen", -5}}, "max_on_screen", 0},
        {{{"max_on_screen", 1e9}}, "max_on_screen", 1000},
        {{{"outline", 9}}, "outline", 4.0},
        {{{"block_top", 1}}, "block_top", true},
        {{{"block_top", "yes"}}, "block_top", false},
        {{{"bold", false}}, "bold", false},
        {{{"bold", "no"}}, "bold", true},
        {{{"font_family", ""}}, "font_family", "Microsoft YaHei"},
        {{{"font_family", 12}}, "font_family", "Microsoft YaHei"},
        {{{"font_family", "  思源黑体, Bold{x}\n"}}, "font_family", "思源黑体 Boldx"},
        {{{"font_family", std::string(80, 'f')}}, "font_family", std::string(64, 'f')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        Json expected = defaults;
        expected[c.member] = c.read;
        EXPECT_EQ(json::dump_line(to_json(from_json<DanmakuOptions>(c.stored))), json::dump_line(expected));
    }
    // Stored values that are no object at all give the defaults instead of an error.
    for (const Json& odd : {Json(), Json::array({1}), Json("danmaku"), Json(3)})
        EXPECT_EQ(to_json(from_json<DanmakuOptions>(odd)), defaults) << odd.dump();
}

// ---------------------------------------------------------------------------------------------------
// The fetch

// The body compressed as zlib does with these window bits: -15 raw deflate, 15 zlib, 31 gzip.
std::string compressed(const std::string& data, int window_bits) {
    // The zeroed structure selects zlib's own memory functions and must be set up before
    // deflateBound() can be asked for a size.
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY),
              Z_OK);
    // The whole input is compressed in one call, so the buffer must be large enough from the
    // start; otherwise deflate() would not return Z_STREAM_END. The unused rest is cut off
    // afterwards by total_out.
    std::string out(deflateBound(&stream, data.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A fake of the site's API with one route. Its handler reads status, headers and body from the
// fixture at the time of each request, so a test sets them and then calls
// fetch_bilibili_danmaku(), without a new server for each case.
class DanmakuFetch : public ::testing::Test {
  protected:
    void SetUp() override {
        server.route("api.bilibili.com");
        server.server().Get("/x/v1/dm/list.so", [this](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            for (const auto& [name, value] : headers) response.set_header(name, value);
            response.set_content(body, "text/xml");
        });
    }

    testing::FakeServer server{testing::Scheme::Https, {"api.bilibili.com"}};
    int status = 200;
    std::string body;
    net::Headers headers;
};

TEST_F(DanmakuFetch, InflatesWhatTheAnswerSaysAndWhatItDoesNot) {
    const std::string xml = sample_xml();
    struct Case {
        const char* name;
        std::string body;
        net::Headers headers;
    };
    // A server may send compressed data without saying so, and raw deflate has no header to tell
    // it by. Labelled or not, the fetch must return the same XML byte for byte; a plain body must
    // pass through unchanged.
    const std::vector<Case> cases = {
        {"raw deflate, said so", compressed(xml, -15), {{"Content-Encoding", "deflate"}}},
        {"raw deflate, unsaid", compressed(xml, -15), {}},
        {"zlib stream, unsaid", compressed(xml, 15), {}},
        {"gzip, said so", compressed(xml, 31), {{"Content-Encoding", "gzip"}}},
        {"plain", xml, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        body = c.body;
        headers = c.headers;
        EXPECT_EQ(fetch_bilibili_danmaku(26512345678, "SESSDATA=abc"), xml);
    }
    // The first recorded request stands for the others, since the cases differ only in the answer.
    // The id goes out as oid and the cookie unchanged.
    const std::vector<testing::RecordedRequest> requests = server.requests();
    ASSERT_FALSE(requests.empty());
    const testing::RecordedRequest& request = requests[0];
    EXPECT_EQ(request.target, "/x/v1/dm/list.so?oid=26512345678");
    EXPECT_TRUE(text::contains(request.header("Accept-Encoding").value_or(""), "deflate"));
    EXPECT_EQ(request.header("Cookie"), "SESSDATA=abc");
    EXPECT_EQ(request.header("Referer"), "https://www.bilibili.com/");
}

TEST_F(DanmakuFetch, Failures) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string message;
    };
    const std::string not_a_document = "B站弹幕获取失败：返回的内容不是弹幕文档。";
    // A JSON answer with an error code is reported with the API's own message, even though the
    // HTTP status is 200. A compressed stream that was cut short is refused as a whole, unlike a
    // cut XML text given to the parser, which keeps the comments that came whole.
    const std::vector<Case> cases = {
        {"an API error", 200, R"({"code":-404,"message":"啥都木有","ttl":1})", "啥都木有"},
        {"neither XML nor compressed", 200, "\x01\x02garbage", not_a_document},
        {"a deflate stream cut short", 200, compressed(sample_xml(), -15).substr(0, 200), not_a_document},
        {"compressed, but no document inside", 200, compressed("hello", -15), not_a_document},
        {"an HTTP error", 404, "<html>not found</html>", "HTTP Error 404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        status = c.status;
        body = c.body;
        const std::string message = testing::error_message([] { fetch_bilibili_danmaku(1, ""); });
        // Only the start is compared, so a message may go on after the expected words.
        EXPECT_TRUE(text::starts_with(message, c.message)) << message;
    }
}

}  // namespace
}  // namespace orvanta
