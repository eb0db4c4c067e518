// A job's file name: what the job keeps for its template, and how the title it shows ("007 标题",
// "标题 - P2 名称") becomes the name.
#include <gtest/gtest.h>

#include "jobs/job_records.hpp"

namespace orvanta {
namespace {

using Parts = std::vector<std::string>;

JobRecord job_titled(const std::string& title) {
    JobRecord job;
    job.platform = Platform::bilibili;
    job.title = title;
    job.quality = "1080P";
    job.members = new_job_members();
    return job;
}

TEST(JobNames, CollectionNumbersAndPartsComeOnceAndTodaysNamesStay) {
    struct Case {
        std::string title;
        std::string name_template;
        NameFields fields;
        Parts expected;
    };
    const NameFields entry{.uploader = "UP主", .index = "007"};
    const NameFields part{.uploader = "UP主", .part = "P2 名称"};
    const Case cases[] = {
        // The default keeps today's names, also for a collection's entry and a part.
        {"007 标题", "{title}-{quality}", entry, {"007 标题-1080P.mp4"}},
        {"标题 - P2 名称", "", part, {"标题 - P2 名称-1080P.mp4"}},
        {"007 标题", "{uploader}/{title}", entry, {"UP主", "007 标题.mp4"}},
        {"007 标题", "{uploader}/{index} {title}-{quality}", entry, {"UP主", "007 标题-1080P.mp4"}},
        {"007 标题", "{title} ({index})", entry, {"标题 (007).mp4"}},
        {"标题 - P2 名称", "{title}/{part}", part, {"标题", "P2 名称.mp4"}},
        {"标题 - P2 名称", "{platform}/{uploader} {title}", part, {"B站", "UP主 标题 - P2 名称.mp4"}},
    };
    for (const Case& c : cases) {
        JobRecord job = job_titled(c.title);
        set_name_template(job, c.name_template, c.fields);
        EXPECT_EQ(output_name_parts(job, ".mp4", NameUnits::Utf8Bytes), c.expected) << c.name_template;
    }
}

TEST(JobNames, OnlyAJobWithATemplateOfItsOwnStoresIt) {
    JobRecord plain = job_titled("标题");
    set_name_template(plain, DEFAULT_NAME_TEMPLATE, {.uploader = "UP主"});
    EXPECT_EQ(to_json(plain), to_json(job_titled("标题")));

    JobRecord job = job_titled("标题");
    set_name_template(job, "{uploader}/{title}", {.uploader = "UP主", .date = "2024-05-01"});
    const Json stored = to_json(job);
    EXPECT_EQ(stored["nameTemplate"], "{uploader}/{title}");
    EXPECT_EQ(stored["nameFields"], Json::parse(R"({"uploader": "UP主", "date": "2024-05-01"})"));
    // A run after a restart reads the same name back; the window and the command line see neither.
    const std::optional<JobRecord> read = job_from_json(stored);
    ASSERT_TRUE(read);
    EXPECT_EQ(output_name_parts(*read, ".mp4"), output_name_parts(job, ".mp4"));
    EXPECT_EQ(to_json(*read), stored);
    EXPECT_FALSE(to_public_json(job).contains("nameTemplate"));
    EXPECT_FALSE(to_public_json(job).contains("nameFields"));
}

}  // namespace
}  // namespace orvanta
