// Texts of the dialogs that follow rules of their own: shortened batch cells, proxy sources, update
// notes and download progress. Pure functions, safe from any thread; the fixed words are in the
// user's language (util/translate.hpp), the Chinese sources are quoted here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/settings_records.hpp"
#include "updater/update_records.hpp"
#include "util/json.hpp"

namespace orvanta::ui {

// White space runs collapsed to one blank and trimmed; longer than `limit` characters: the first
// limit - 1 followed by "…", exactly `limit` characters.
std::string shorten_text(std::string_view text, std::size_t limit);

// "手动代理", "系统代理", "环境代理", else "直连".
std::string proxy_source_name(std::string_view source);
// "当前：{source name}  {effective}".
std::string proxy_status_line(const ProxyStatus& status);

// The summary (or "新版本已经可以下载。"), then a blank line and one "• " line per note.
std::string update_notes_text(const UpdateManifest& manifest);
// The whole part of done × 100 ÷ max(1, total), at most 100.
int update_percent(std::uint64_t done, std::uint64_t total);
// "正在下载：{percent}%　{done} / {total}".
std::string update_progress_text(std::uint64_t done, std::uint64_t total);

}  // namespace orvanta::ui
