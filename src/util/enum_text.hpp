// Enumerations that are written as text (files, command-line output, the instance channel): each has
// one table of its values and their texts, declared beside the enumeration, so adding a value is one
// line there:
//
//   enum class Strategy { direct, bilibili_api, yt_dlp };
//   inline constexpr EnumRow<Strategy> STRATEGY_TEXTS[] = {
//       {Strategy::direct, "direct"}, {Strategy::bilibili_api, "bilibili-api"}, {Strategy::yt_dlp,
//       "yt-dlp"}};
//
//   enum_text(STRATEGY_TEXTS, Strategy::direct)    -> "direct"
//   enum_value(STRATEGY_TEXTS, "bilibili-api")     -> Strategy::bilibili_api
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace orvanta {

template <class E>
struct EnumRow {
    E value;
    std::string_view text;
};

// The value's text; the empty text for a value outside the table.
template <class E, std::size_t N>
constexpr std::string_view enum_text(const EnumRow<E> (&table)[N], E value) {
    for (const EnumRow<E>& row : table)
        if (row.value == value) return row.text;
    return {};
}

// The value written as `text` (exact, case-sensitive); nullopt for any other text.
template <class E, std::size_t N>
constexpr std::optional<E> enum_value(const EnumRow<E> (&table)[N], std::string_view text) {
    for (const EnumRow<E>& row : table)
        if (row.text == text) return row.value;
    return std::nullopt;
}

}  // namespace orvanta
