// The one entry from user input to something downloadable: recognises the input, runs the platform's
// strategy, turns the description into sorted, keyed stream lists and caches the full record under a
// fresh token for the download that follows.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engines/bilibili_login.hpp"
#include "engines/douyin_auth.hpp"
#include "engines/media_records.hpp"
#include "engines/toolchain.hpp"
#include "engines/youtube_login.hpp"
#include "util/json.hpp"

namespace orvanta {

class SettingsStore;

// Parse results older than this are dropped by the next publish.
inline constexpr double PARSE_CACHE_SECONDS = 21600.0;

class ParserService {
  public:
    explicit ParserService(SettingsStore& settings);

    HealthRecord health() const { return tools.health(); }

    // The parse result for the input; throws InputError / AppError with the user-facing message.
    ParseResult parse(std::string_view platform, std::string_view raw);

    // The cached entry; throws AppError("解析结果已失效，请重新解析。") when unknown.
    std::shared_ptr<const ParseCacheEntry> get(std::string_view token) const;

    ParseResult _publish(Platform platform, const MediaInfo& info, Strategy strategy,
                         std::string_view player_client = "");

    // Both Douyin strategies failed: what to do, in the words of the verification button and the
    // browser it opens; the two raw failures go to the log.
    std::string _douyin_verification_message(const std::string& direct_error,
                                             const std::string& fallback_error) const;

    // Own platform parsers.
    MediaInfo _parse_bilibili_api(std::string_view url);
    MediaInfo _parse_douyin_direct(std::string_view url);

    // Seconds since the epoch; replaceable so that cache ageing can be exercised.
    std::function<double()> clock;

    SettingsStore& settings;
    Toolchain tools;
    BilibiliLogin bilibili_login{settings};
    DouyinBrowserAuth douyin_auth{settings};
    YouTubeLogin youtube_login{settings};

  private:
    mutable std::recursive_mutex _lock;
    std::map<std::string, std::shared_ptr<const ParseCacheEntry>> _cache;
};

// Conversions used by _publish.
// Size in MiB with one decimal; none when unknown.
std::optional<double> _size_mb(const MediaFormat& format);
// Bit rate in kbit/s: the first of "tbr", "abr", "vbr" the format has; 0 without one.
double _bitrate(const MediaFormat& format);
std::string _codec_label(std::string_view value, bool audio = false);

}  // namespace orvanta
