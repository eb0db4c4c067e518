// Platform texts; the ones naming hosts are assembled from the host constants.
#include "ui/platform_ui.hpp"

#include "config/identity.hpp"
#include "util/text.hpp"

namespace orvanta::ui {

namespace {

std::string s(std::string_view value) {
    return std::string(value);
}

}  // namespace

const std::array<PlatformUi, 3> PLATFORM_UI = {
    PlatformUi{
        "bilibili",
        "B站视频",
        "画质与音轨下载",
        "B",
        "BILIBILI",
        "B站视频下载",
        "解析当前账号可访问的画质与音轨",
        "视频链接、BV 号或 av 号",
        "粘贴 B站视频链接",
        "支持 " + s(BILIBILI_SITE) + "、" + s(BILIBILI_SHORT_HOST) + "、BV 号和 av 号",
        "登录 B站",
    },
    PlatformUi{
        "youtube",
        "YouTube",
        "画质与音轨下载",
        "YT",
        "YOUTUBE",
        "YouTube 视频下载",
        "画质与音轨分开选择，自动合并输出",
        "YouTube 视频链接",
        "粘贴 " + s(YOUTUBE_SITE) + " 或 " + s(YOUTUBE_SHORT_HOST) + " 链接",
        "支持单个视频，最高选择 4K 画质",
        "网络设置",
    },
    PlatformUi{
        "douyin",
        "抖音视频",
        "分享文案与无水印",
        "抖",
        "DOUYIN",
        "抖音视频下载",
        "从分享链接或整段分享文案识别视频",
        "抖音分享链接或分享文案",
        "粘贴抖音分享文案",
        "支持 " + s(DOUYIN_SHORT_HOST) + "、" + s(DOUYIN_SITE) + " 及整段分享文案",
        "抖音验证",
    },
};

const PlatformUi* platform_ui(std::string_view key) {
    for (const PlatformUi& ui : PLATFORM_UI)
        if (ui.key == key) return &ui;
    return nullptr;
}

std::string nav_button_text(const PlatformUi& ui) {
    std::string mark = ui.mark;
    for (std::size_t n = text::length(mark); n < 3; ++n) mark += ' ';
    return mark + "  " + ui.nav + "\n      " + ui.nav_sub;
}

}  // namespace orvanta::ui
