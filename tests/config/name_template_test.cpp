/*
 * Checks how a file name template becomes folders and a file name, and which templates are
 * refused. The expansion tests start from one set of example values, change some of them and
 * compare the resulting parts, folders first and the file name last. The length test sets the
 * limits of single values against those of a whole part. The refusal test compares exact messages
 * from check_name_template and then expects expand_name_template to refuse the same templates.
 */
#include <gtest/gtest.h>

#include <functional>

#include "config/name_template.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"

namespace orvanta {
namespace {

using Parts = std::vector<std::string>;

// Counts pieces, not bytes: 85 times a three-byte character is 255 bytes but 85 UTF-16 units.
std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// A plain single download: part and index are empty, so no number is put in front of the name
// until a case sets one.
NameValues example() {
    return {.title = "标题",
            .uploader = "UP主",
            .id = "BV1xx",
            .part = "",
            .index = "",
            .quality = "1080P 高清",
            .date = "2024-05-01",
            .platform = "B站"};
}

TEST(NameTemplate, FillsTokensFoldersAndCleansEveryValue) {
    // The change is applied to a fresh copy of the example, and expected lists the path parts in
    // order, with the extension on the last one.
    struct Case {
        const char* name_template;
        std::function<void(NameValues&)> change;
        Parts expected;
    };
    const auto none = [](NameValues&) {};
    const Case cases[] = {
        // Today's names: the default, and an entry of a collection (its folder is the job's own).
        {"{title}-{quality}", none, {"标题-1080P 高清.mp4"}},
        {"{title}-{quality}", [](NameValues& v) { v.index = "007"; }, {"007 标题-1080P 高清.mp4"}},
        // Every token, folders from "/".
        {"{platform}/{uploader}/{date} {id} {title} {part}",
         [](NameValues& v) { v.part = "P2 名称"; },
         {"B站", "UP主", "2024-05-01 BV1xx 标题 P2 名称.mp4"}},
        // A collection's number leads the name unless the template places it.
        {"{uploader}/{title}", [](NameValues& v) { v.index = "007"; }, {"UP主", "007 标题.mp4"}},
        {"{index}-{title}", [](NameValues& v) { v.index = "007"; }, {"007-标题.mp4"}},
        {"{uploader}/{index}/{title}", [](NameValues& v) { v.index = "012"; }, {"UP主", "012", "标题.mp4"}},
        // Empty values: a folder of nothing is dropped, a name of nothing is "video".
        {"{uploader}/{date}/{title}", [](NameValues& v) { v.uploader = v.date = ""; }, {"标题.mp4"}},
        {"{uploader}../{title}", [](NameValues& v) { v.uploader = ""; }, {"标题.mp4"}},
        {"{part}", none, {"video.mp4"}},
        {"{title}-{quality}", [](NameValues& v) { v.title = v.quality = ""; }, {"video-video.mp4"}},
        // Hostile values never make a folder, leave the folder or name a device.
        {"{uploader}/{title}",
         [](NameValues& v) { v.title = "../../etc/passwd"; },
         {"UP主", ".._.._etc_passwd.mp4"}},
        {"{uploader}/{title}", [](NameValues& v) { v.uploader = ".."; }, {"标题.mp4"}},
        {"{uploader}/{title}", [](NameValues& v) { v.uploader = "C:\\Windows"; }, {"C__Windows", "标题.mp4"}},
        {"{uploader}/{title}",
         [](NameValues& v) { v.uploader = "\\\\server\\share"; },
         {"__server_share", "标题.mp4"}},
        {"{uploader}/{title}",
         [](NameValues& v) {
             // Folder and file name are cleaned separately, so both reserved device names get
             // their underscore, the second one in spite of its extension.
             v.uploader = "CON";
             v.title = "nul";
         },
         {"_CON", "_nul.mp4"}},
        {"{uploader}/{title}",
         [](NameValues& v) { v.uploader = std::string("a\0b\x01", 4); },
         {"a_b_", "标题.mp4"}},
        {"{id}{date}", [](NameValues& v) { v.id = "CO", v.date = "N"; }, {"_CON.mp4"}},
        {"{uploader} {title} ", [](NameValues& v) { v.uploader = "  "; }, {"标题.mp4"}},
    };
    // The case with "CO" and "N" passes only if the device name check sees the joined part, as
    // neither value is a device name by itself. In the same way "{uploader}../{title}" with no
    // uploader leaves a folder of dots, which is dropped like an empty one.
    for (const Case& c : cases) {
        NameValues values = example();
        c.change(values);
        EXPECT_EQ(expand_name_template(c.name_template, values, ".mp4", NameUnits::Utf8Bytes), c.expected)
            << c.name_template << " / " << values.title;
    }
}

TEST(NameTemplate, EveryPartFitsTheFileSystem) {
    NameValues values = example();
    // The default cuts as the plain names always have, in bytes and in UTF-16 units.
    const std::pair<std::string, std::string> names[] = {{repeat("视", 85), "1080P"},
                                                         {repeat("😀", 130), "1080P"},
                                                         {repeat("a", 300), "1080P"},
                                                         {repeat("a", 300), repeat("质", 180)},
                                                         {"短标题", "1080P 高清"}};
    // The expected name is built by cleaning title and quality first and fitting them afterwards.
    // The order shows in the numbers: cleaning cuts 300 letters to 180, and with "-1080P.mp4" that
    // is 190 bytes, so nothing more has to go.
    for (const NameUnits units : {NameUnits::Utf8Bytes, NameUnits::Utf16Units})
        for (const auto& [title, quality] : names) {
            values.title = title;
            values.quality = quality;
            EXPECT_EQ(
                expand_name_template(DEFAULT_NAME_TEMPLATE, values, ".mp4", units),
                Parts{output_file_name(sanitize_filename(title), sanitize_filename(quality), ".mp4", units)})
                << title.substr(0, 12);
        }

    // A folder is cut to the limit; in the name the title gives way to the rest.
    values.uploader = repeat("长", 200);
    values.title = repeat("a", 300);
    values.id = repeat("i", 100);
    const Parts parts = expand_name_template("{uploader}/{id} {title}", values, ".mp4", NameUnits::Utf8Bytes);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0], repeat("长", 85));
    // 255 bytes less ".mp4" and " (9999)" leave 244: 101 for the id and its space, 143 for the title.
    EXPECT_EQ(parts[1], repeat("i", 100) + " " + repeat("a", 143) + ".mp4");
    // Without a title the end of the name goes.
    values.id = repeat("i", 300);
    EXPECT_EQ(expand_name_template("{id}", values, ".mp4", NameUnits::Utf8Bytes),
              Parts{repeat("i", 180) + ".mp4"});
    // Now the sum is too long: 180 and 150 make 330 bytes against 244. The cut comes off the end,
    // so the id stays whole and the date keeps 244 - 180 = 64 letters.
    values.date = repeat("d", 150);
    EXPECT_EQ(expand_name_template("{id}{date}", values, ".mp4", NameUnits::Utf8Bytes),
              Parts{repeat("i", 180) + repeat("d", 64) + ".mp4"});
}

TEST(NameTemplate, RefusesTemplatesThatCouldLeaveTheFolderOrNameNothing) {
    // The message lists the tokens in this order, so adding or reordering a token in the checker
    // means changing this text too.
    const std::string tokens = "{title} {uploader} {id} {part} {index} {quality} {date} {platform}";
    const std::string outside = "文件名模板不能以“/”开头：文件只能保存在下载目录之内。";
    const std::string drive = "文件名模板不能包含盘符或“:”：文件只能保存在下载目录之内。";
    const std::string backslash = "文件名模板用“/”分隔文件夹，不能包含“\\”。";
    const std::string dots = "文件名模板中的文件夹不能是“.”或“..”：文件只能保存在下载目录之内。";
    const std::string braces = "文件名模板中的花括号不成对。";
    const std::string empty_folder = "文件名模板中有空的文件夹名（连续的“/”或以“/”结尾）。";
    // Several templates break more than one rule, and the message shows which is reported:
    // "//server/share/{title}" counts as starting with a slash, not as an empty folder. Doubled
    // braces are no escape, token names are case-sensitive, and blanks around ".." do not hide it.
    // In "{uploader}/合集" the token stands in the folder, which does not help: the file name itself
    // needs one.
    const std::pair<std::string, std::string> cases[] = {
        {"", "文件名模板不能为空。"},
        {"   ", "文件名模板不能为空。"},
        {"{title", braces},
        {"title}", braces},
        {"{{title}}", braces},
        {"{ti{tle}", braces},
        {"{views}-{title}", "文件名模板中的 {views} 不是可用的标记。可用的标记：" + tokens},
        {"{Title}", "文件名模板中的 {Title} 不是可用的标记。可用的标记：" + tokens},
        {"{}", "文件名模板中的 {} 不是可用的标记。可用的标记：" + tokens},
        {"/{title}", outside},
        {"//server/share/{title}", outside},
        {"C:/{title}", drive},
        {"C:{title}", drive},
        {"{title}:stream", drive},
        {"\\\\server\\share\\{title}", backslash},
        {"a\\{title}", backslash},
        {"../{title}", dots},
        {"a/./{title}", dots},
        {"a/ .. /{title}", dots},
        {"{uploader}/..", dots},
        {"a//{title}", empty_folder},
        {"{title}/", empty_folder},
        {"{uploader}/合集", "文件名模板的文件名部分至少要有一个标记（例如 {title}），否则每个下载都会同名。"},
        {"{title}?", "文件名模板不能包含字符 ?。"},
        {"<{title}>", "文件名模板不能包含字符 <。"},
        {"{title}\t", "文件名模板不能包含控制字符。"},
    };
    for (const auto& [name_template, message] : cases) {
        // Caught by hand instead of with EXPECT_THROW because the message is compared as well. An
        // exception of another type is not caught here and fails the test.
        try {
            check_name_template(name_template);
            ADD_FAILURE() << "accepted: " << name_template;
        } catch (const InputError& error) {
            EXPECT_EQ(error.what(), message) << name_template;
        }
        // Expansion has to refuse the template by itself, so a caller that did not run the check
        // first gets the same kind of error instead of a path.
        EXPECT_THROW(expand_name_template(name_template, example(), ".mp4"), InputError) << name_template;
    }
    // The near misses: dots are fine when they are just the beginning of a name, unlike the folder
    // in "../{title}", and fixed text is fine in a folder as long as the file name has a token.
    for (const char* accepted :
         {"{title}-{quality}", "{uploader}/{title}", "..{title}", "合集 {index}/{title}"})
        EXPECT_NO_THROW(check_name_template(accepted)) << accepted;
}

}  // namespace
}  // namespace orvanta
