// The core's texts with a translator installed, as a front end installs Qt's: messages come out in
// the user's language with their values in place, while what is stored or compared stays Chinese.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "config/paths.hpp"
#include "jobs/job_access.hpp"
#include "jobs/job_fixture.hpp"
#include "util/errors.hpp"
#include "util/item_ranges.hpp"
#include "util/readable_error.hpp"
#include "util/translate.hpp"

namespace orvanta {
namespace {

// A few English texts, numerus forms as "singular|plural"; everything else is left untranslated.
class EnglishTexts : public testing::JobTest {
  protected:
    void SetUp() override {
        testing::JobTest::SetUp();
        text::install_translator(
            [](const char* context, const char* source, const char*, int n) -> std::string {
                static const std::map<std::pair<std::string, std::string>, std::string> ENGLISH = {
                    {{"CommandLine", "%1 %2：没有这个画质；可选：%3"},
                     "%1 %2: there is no such quality. Choose from: %3"},
                    {{"CommandLine", "、"}, ", "},
                    {{"Collections", "序号“%1”超出范围：共 %n 项。"},
                     "Item number \"%1\" is out of range: there is only %n item.|"
                     "Item number \"%1\" is out of range: there are only %n items."},
                    {{"Network", "网络请求失败：%1"}, "Network request failed: %1"},
                    {{"Errors", "无法解析服务器地址，请检查网络连接或代理设置。"},
                     "Couldn't find the server. Check your network connection or proxy settings."},
                    {{"Errors", "%1（%2）"}, "%1 (%2)"},
                    {{"Jobs", "软件上次关闭时任务尚未完成，可点击重试。"},
                     "The download didn't finish before Orvanta last closed. Click Retry to try again."},
                    {{"JobPhase", "已中断"}, "Interrupted"},
                };
                const auto found = ENGLISH.find({context, source});
                if (found == ENGLISH.end()) return {};
                const std::string& english = found->second;
                const std::size_t bar = english.find('|');
                if (bar == std::string::npos) return english;
                return n == 1 ? english.substr(0, bar) : english.substr(bar + 1);
            });
    }
    void TearDown() override {
        text::install_translator(nullptr);
        testing::JobTest::TearDown();
    }
};

TEST_F(EnglishTexts, MessagesCarryTheirValuesInTheUsersLanguage) {
    // A usage error of the command line: the option, the key and the keys there are.
    ParseResult parsed;
    parsed.video_streams = {StreamOption{.key = "1080"}, StreamOption{.key = "720"}};
    parsed.default_video_key = "1080";
    DownloadChoice choice;
    choice.video = "4k";
    try {
        download_request(parsed, choice);
        ADD_FAILURE() << "an unknown quality was accepted";
    } catch (const ChoiceError& error) {
        EXPECT_EQ(std::string(error.what()), "--video 4k: there is no such quality. Choose from: 1080, 720");
    }

    // A count picks the English form and fills in the number.
    for (const auto& [total, expected] :
         {std::pair{1, "Item number \"9\" is out of range: there is only 1 item."},
          std::pair{3, "Item number \"9\" is out of range: there are only 3 items."}}) {
        try {
            item_ranges("9", total);
            ADD_FAILURE() << total;
        } catch (const InputError& error) {
            EXPECT_EQ(std::string(error.what()), expected);
        }
    }

    // The network layer's message in English is still recognised, and explained in English.
    EXPECT_EQ(errors::readable("Network request failed: Could not resolve host: example.com"),
              "Couldn't find the server. Check your network connection or proxy settings. "
              "(Network request failed: Could not resolve host: example.com)");
}

TEST_F(EnglishTexts, AJobKeepsItsPhaseInChineseAndItsErrorInTheUsersLanguage) {
    testing::write_file(paths().history_file,
                        R"([{"id": "run", "platform": "youtube", "state": "running", "created": 1}])");
    const Json job = make_manager().list()["jobs"][0];
    EXPECT_EQ(job["phase"], "已中断");  // stored, and compared by the window
    EXPECT_EQ(job["error"],
              "The download didn't finish before Orvanta last closed. Click Retry to try again.");
}

}  // namespace
}  // namespace orvanta
