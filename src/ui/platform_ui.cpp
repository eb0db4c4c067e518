// Platform texts; the ones naming hosts are assembled from the host constants. The sources are
// Chinese (PLATFORM_UI); platform_ui() gives them in the language in use.
#include "ui/platform_ui.hpp"

#include <functional>

#include "config/identity.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta::ui {

namespace {

// One platform's texts before translation; %1 and %2 in `placeholder` and `hint` are hosts.
struct PlatformSource {
    // build() copies key and kicker as they stand, while the other texts go through its words
    // function; that is why platform_ui() can compare keys whatever the language.
    const char* key;
    const char* nav;
    const char* nav_sub;
    const char* mark;
    const char* kicker;
    const char* title;
    const char* subtitle;
    const char* input;
    const char* placeholder;
    const char* hint;
    const char* action;
    // Replaces %1, as second_host replaces %2, so the pair follows the order of the sentence:
    // douyin puts its short host first, the other two rows their site.
    std::string_view first_host;
    std::string_view second_host;
};

// The context "MainWindow" in each mark must equal the one translate_platform_texts() passes, or
// the lookup misses the text. Row order is the order of PLATFORM_UI. Being constexpr, the rows are
// ready before PLATFORM_UI is built during static initialisation.
constexpr PlatformSource SOURCES[] = {
    {"bilibili", ORV_TRANSLATE_NOOP("MainWindow", "B站视频"), ORV_TRANSLATE_NOOP("MainWindow", "画质与音轨下载"),
     "B", "BILIBILI", ORV_TRANSLATE_NOOP("MainWindow", "B站视频下载"),
     ORV_TRANSLATE_NOOP("MainWindow", "解析当前账号可访问的画质与音轨"),
     ORV_TRANSLATE_NOOP("MainWindow", "视频链接、BV 号或 av 号"), ORV_TRANSLATE_NOOP("MainWindow", "粘贴 B站视频链接"),
     ORV_TRANSLATE_NOOP("MainWindow", "支持 %1、%2、BV 号和 av 号"), ORV_TRANSLATE_NOOP("MainWindow", "登录 B站"),
     BILIBILI_SITE, BILIBILI_SHORT_HOST},
    {"youtube", "YouTube", ORV_TRANSLATE_NOOP("MainWindow", "画质与音轨下载"), "YT", "YOUTUBE",
     ORV_TRANSLATE_NOOP("MainWindow", "YouTube 视频下载"),
     ORV_TRANSLATE_NOOP("MainWindow", "画质与音轨分开选择，自动合并输出"),
     ORV_TRANSLATE_NOOP("MainWindow", "YouTube 视频链接"), ORV_TRANSLATE_NOOP("MainWindow", "粘贴 %1 或 %2 链接"),
     ORV_TRANSLATE_NOOP("MainWindow", "支持单个视频，最高选择 4K 画质"), ORV_TRANSLATE_NOOP("MainWindow", "网络设置"),
     YOUTUBE_SITE, YOUTUBE_SHORT_HOST},
    {"douyin", ORV_TRANSLATE_NOOP("MainWindow", "抖音视频"), ORV_TRANSLATE_NOOP("MainWindow", "分享文案与无水印"),
     ORV_TRANSLATE_NOOP("MainWindow", "抖"), "DOUYIN", ORV_TRANSLATE_NOOP("MainWindow", "抖音视频下载"),
     ORV_TRANSLATE_NOOP("MainWindow", "从分享链接或整段分享文案识别视频"),
     ORV_TRANSLATE_NOOP("MainWindow", "抖音分享链接或分享文案"), ORV_TRANSLATE_NOOP("MainWindow", "粘贴抖音分享文案"),
     ORV_TRANSLATE_NOOP("MainWindow", "支持 %1、%2 及整段分享文案"), ORV_TRANSLATE_NOOP("MainWindow", "抖音验证"),
     DOUYIN_SHORT_HOST, DOUYIN_SITE},
};

using Words = std::function<std::string(const char*)>;

std::array<PlatformUi, 3> build(const Words& words) {
    std::array<PlatformUi, 3> table;
    // The bound is the size of the result, not of SOURCES: a new platform needs a row there and a
    // larger array size in every signature that spells out 3.
    for (std::size_t i = 0; i < table.size(); ++i) {
        const PlatformSource& s = SOURCES[i];
        // Filled by position, and each field is a string, so a swapped pair would still compile:
        // keep the order of PlatformUi. The words are translated before the hosts go in, because
        // the lookup needs the literal with %1 and %2 still in it.
        table[i] = PlatformUi{
            s.key,
            words(s.nav),
            words(s.nav_sub),
            words(s.mark),
            s.kicker,
            words(s.title),
            words(s.subtitle),
            words(s.input),
            text::arg(words(s.placeholder), s.first_host, s.second_host),
            text::arg(words(s.hint), s.first_host, s.second_host),
            words(s.action),
        };
    }
    return table;
}

// The first call copies PLATFORM_UI, so the Chinese texts show until a translation replaces them.
// It must not run from another file's static initialiser, where PLATFORM_UI may still be empty.
std::array<PlatformUi, 3>& shown() {
    static std::array<PlatformUi, 3> table = PLATFORM_UI;
    return table;
}

}  // namespace

const std::array<PlatformUi, 3> PLATFORM_UI = build([](const char* source) { return std::string(source); });

// Starts from SOURCES each time, so a second language change never translates an already
// translated text. Assigning into the same table keeps pointers from platform_ui() valid, but the
// strings behind them change.
void translate_platform_texts() {
    shown() = build([](const char* source) { return text::translate("MainWindow", source); });
}

// The pointer leads into the static table: the caller does not own it and must not delete it.
const PlatformUi* platform_ui(std::string_view key) {
    for (const PlatformUi& ui : shown())
        if (ui.key == key) return &ui;
    return nullptr;
}

std::string nav_button_text(const PlatformUi& ui) {
    std::string mark = ui.mark;
    // Counted with text::length rather than size(), since one Chinese character takes three bytes
    // in UTF-8. "B" gets two spaces and "YT" one; a mark of three or more is left uncut.
    for (std::size_t n = text::length(mark); n < 3; ++n) mark += ' ';
    return mark + "  " + ui.nav + "\n      " + ui.nav_sub;
}

}  // namespace orvanta::ui
