// Dialog texts.
#include "ui/dialog_texts.hpp"

#include <algorithm>
#include <vector>

#include "ui/formatters.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta::ui {

// Works on decoded code points and not on bytes, so the limit counts characters and a cut cannot
// split a UTF-8 sequence.
std::string shorten_text(std::string_view value, std::size_t limit) {
    std::u32string collapsed;
    bool blank = false;
    for (const char32_t cp : text::decode(value)) {
        if (text::is_space(cp)) {
            blank = true;
            continue;
        }
        // A blank is written once the next visible character arrives, which drops leading and
        // trailing space without a separate trim: "  a \n b " becomes "a b".
        if (blank && !collapsed.empty()) collapsed.push_back(U' ');
        blank = false;
        collapsed.push_back(cp);
    }
    // With a limit of 5, "abcdefg" becomes "abcd…". A limit of 0 means no shortening and also
    // keeps limit - 1 from wrapping around.
    if (collapsed.size() > limit && limit > 0) collapsed = collapsed.substr(0, limit - 1) + U"…";
    return text::encode(collapsed);
}

std::string proxy_source_name(std::string_view source) {
    if (source == "manual") return text::translate("PlatformDialog", "手动代理");
    if (source == "system") return text::translate("PlatformDialog", "系统代理");
    if (source == "environment") return text::translate("PlatformDialog", "环境代理");
    return text::translate("PlatformDialog", "直连");
}

std::string proxy_status_line(const ProxyStatus& status) {
    return text::arg(text::translate("PlatformDialog", "当前：%1  %2"),
                     proxy_source_name(enum_text(PROXY_SOURCE_TEXTS, status.source)), status.effective);
}

std::string update_notes_text(const UpdateManifest& manifest) {
    std::string out =
        manifest.summary.empty() ? text::translate("UpdateDialog", "新版本已经可以下载。") : manifest.summary;
    std::vector<std::string> lines;
    for (const std::string& note : manifest.notes) lines.push_back("• " + note);
    // Without notes the text ends after the summary, with no blank lines trailing.
    if (!lines.empty()) out += "\n\n" + text::join(lines, "\n");
    return out;
}

// Rounds down, so 999 of 1000 is still 99. An unknown total of 0 divides by 1 instead: 0 bytes
// done give 0, and 5 give 500, cut to 100. The product fits 64 bits up to about 1.8 × 10^17 bytes.
int update_percent(std::uint64_t done, std::uint64_t total) {
    const std::uint64_t percent = done * 100 / std::max<std::uint64_t>(1, total);
    return static_cast<int>(std::min<std::uint64_t>(percent, 100));
}

std::string update_progress_text(std::uint64_t done, std::uint64_t total) {
    return text::arg(text::translate("UpdateDialog", "正在下载：%1%\u3000%2 / %3"),
                     std::to_string(update_percent(done, total)), bytes_text(static_cast<double>(done)),
                     bytes_text(static_cast<double>(total)));
}

}  // namespace orvanta::ui
