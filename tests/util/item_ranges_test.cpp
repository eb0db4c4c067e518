#include <gtest/gtest.h>

#include "util/errors.hpp"
#include "util/item_ranges.hpp"

namespace orvanta {
namespace {

using Indices = std::vector<std::int64_t>;

TEST(ItemRanges, SelectionsAsTyped) {
    const struct {
        const char* text;
        std::int64_t total;
        Indices expected;
    } cases[] = {
        {"1-3,7,10-", 12, {1, 2, 3, 7, 10, 11, 12}},
        {"all", 3, {1, 2, 3}},
        {" ALL ", 2, {1, 2}},
        {"全部", 2, {1, 2}},
        {"all", 0, {}},
        {"１－３，５", 6, {1, 2, 3, 5}},   // full-width digits, dash and comma
        {" 3\u3000 1  2 ", 5, {1, 2, 3}},  // blanks, an ideographic space among them
        {"3、1；2;4", 5, {1, 2, 3, 4}},
        {"5,1-3,2,3-4", 9, {1, 2, 3, 4, 5}},  // overlaps and repeats count once, sorted
        {"-2", 9, {1, 2}},                    // from the start
        {"8-20", 10, {8, 9, 10}},             // a range reaching past the end stops there
        {"2～4,9~", 10, {2, 3, 4, 9, 10}},
    };
    for (const auto& c : cases) EXPECT_EQ(item_ranges(c.text, c.total), c.expected) << c.text;
}

TEST(ItemRanges, MalformedInputNamesTheBadPart) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "请填写要下载的序号，例如 1-3,7,10-，或填写 all 选择全部。"},
        {" ，, ", "请填写要下载的序号，例如 1-3,7,10-，或填写 all 选择全部。"},
        {"1,x3", "序号“x3”无法识别，请写成 1-3,7,10- 这样的序号。"},
        {"1-2-3", "序号“1-2-3”无法识别，请写成 1-3,7,10- 这样的序号。"},
        {"2,-", "序号“-”无法识别，请写成 1-3,7,10- 这样的序号。"},
        {"1.5", "序号“1.5”无法识别，请写成 1-3,7,10- 这样的序号。"},
        {"0-2", "序号“0-2”无效：序号从 1 开始。"},
        {"3,１１", "序号“１１”超出范围：共 10 项。"},
        {"11-", "序号“11-”超出范围：共 10 项。"},
        {"7-3", "序号“7-3”的起点大于终点。"},
    };
    for (const auto& c : cases) {
        try {
            item_ranges(c.text, 10);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const InputError& error) {
            EXPECT_STREQ(error.what(), c.message) << c.text;
        }
    }
}

}  // namespace
}  // namespace orvanta
