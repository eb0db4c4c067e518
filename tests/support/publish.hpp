// Tests hand the parser descriptions written as JSON, as the downloader prints them, and compare the
// parse result as the command line prints it.
#pragma once

#include <string_view>

#include "engines/parser_service.hpp"

namespace orvanta::testing {

inline Json publish(ParserService& parser, std::string_view platform, const Json& info,
                    std::string_view strategy, std::string_view player_client = "") {
    return to_json(parser._publish(platform_of(platform), from_json<MediaInfo>(info),
                                   *enum_value(STRATEGY_TEXTS, strategy), player_client));
}

}  // namespace orvanta::testing
