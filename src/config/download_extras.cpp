/*
 * Converts a download's extras to JSON and back, and maps platform language codes and audio
 * formats to the text a file needs. Writing leaves out what is not asked for, and reading turns a
 * missing member into its default, so the two directions must keep the same member names and
 * shapes. The two helpers at the end are independent of the conversion and share no state with it.
 */
#include "config/download_extras.hpp"

#include <algorithm>
#include <utility>

#include "util/text.hpp"

namespace orvanta {

bool DownloadExtras::any() const {
    return subtitles.wanted || danmaku() || tags || cover_file || nfo || audio_only != AudioOnly::none;
}

Json to_json(const DownloadExtras& extras) {
    Json out = Json::object();
    // The object's presence is what says subtitles are wanted: no member repeats it, and from_json
    // sets `wanted` on finding the object.
    if (extras.subtitles.wanted) {
        Json languages = Json::array();
        for (const std::string& code : extras.subtitles.languages) languages.push_back(code);
        out["subtitles"] = {{"languages", std::move(languages)},
                            {"automatic", extras.subtitles.automatic},
                            {"embed", extras.subtitles.embed},
                            {"files", extras.subtitles.files}};
    }
    if (extras.danmaku()) {
        Json kinds = Json::array();
        if (extras.danmaku_ass) kinds.push_back("ass");
        if (extras.danmaku_xml) kinds.push_back("xml");
        out["danmaku"] = std::move(kinds);
    }
    if (extras.tags) out["tags"] = true;
    if (extras.cover_file) out["coverFile"] = true;
    if (extras.nfo) out["nfo"] = true;
    if (extras.audio_only != AudioOnly::none)
        out["audioOnly"] = std::string(enum_text(AUDIO_ONLY_TEXTS, extras.audio_only));
    return out;
}

template <>
DownloadExtras from_json(const Json& value) {
    DownloadExtras extras;
    if (!value.is_object()) return extras;
    // A member of another type counts as missing: "tags": 1 reads as false instead of making get
    // throw.
    const auto flag = [&value](std::string_view key, bool fallback) {
        const auto found = value.find(key);
        return found != value.end() && found->is_boolean() ? found->get<bool>() : fallback;
    };
    // Even {} asks for subtitles: embedded and as files, without machine-made tracks and with no
    // language named.
    if (const auto found = value.find("subtitles"); found != value.end() && found->is_object()) {
        SubtitleChoice& choice = extras.subtitles;
        choice.wanted = true;
        // Keeps the order, drops repeats and skips empty or non-string entries: ["en", 5, "",
        // "en"] becomes ["en"].
        for (const Json& code : json::array_or_empty(*found, "languages"))
            if (code.is_string() && !code.get<std::string>().empty() &&
                std::find(choice.languages.begin(), choice.languages.end(), code.get<std::string>()) ==
                    choice.languages.end())
                choice.languages.push_back(code.get<std::string>());
        const auto member = [&found](std::string_view key, bool fallback) {
            const auto it = found->find(key);
            return it != found->end() && it->is_boolean() ? it->get<bool>() : fallback;
        };
        choice.automatic = member("automatic", false);
        // Both default to true, so {"files": false} still embeds. It takes an explicit false in
        // both to reach the reset below, which also drops the languages read so far.
        choice.embed = member("embed", true);
        choice.files = member("files", true);
        // Neither inside nor beside the file is no subtitle at all.
        if (!choice.embed && !choice.files) choice = SubtitleChoice{};
    }
    for (const Json& kind : json::array_or_empty(value, "danmaku")) {
        if (kind == "ass") extras.danmaku_ass = true;
        if (kind == "xml") extras.danmaku_xml = true;
    }
    extras.tags = flag("tags", false);
    extras.cover_file = flag("coverFile", false);
    extras.nfo = flag("nfo", false);
    // A text the table does not hold, such as "wav", reads as none.
    if (const auto found = value.find("audioOnly"); found != value.end() && found->is_string())
        extras.audio_only = enum_value(AUDIO_ONLY_TEXTS, found->get<std::string>()).value_or(AudioOnly::none);
    return extras;
}

std::string subtitle_language_tag(std::string_view code) {
    // "ai-zh" is Bilibili's machine track of Chinese; "en-orig" YouTube's captions of the spoken
    // English; "zh-Hans", "en-US", "pt-BR": the language is the first part.
    std::string language = text::ascii_lower(code);
    // Has to come before the cut: "ai-zh" cut at its dash would leave "ai" and end as "und".
    if (language.rfind("ai-", 0) == 0) language.erase(0, 3);
    if (const std::size_t cut = language.find_first_of("-_"); cut != std::string::npos) language.resize(cut);
    // Where ISO 639-2 has two codes for a language, the table holds the bibliographic one ("ger",
    // not "deu"). "yue" needs its row: the three-letter rule below would return it unchanged
    // instead of "chi".
    static constexpr std::pair<std::string_view, std::string_view> TAGS[] = {
        {"zh", "chi"}, {"en", "eng"}, {"ja", "jpn"}, {"ko", "kor"}, {"es", "spa"}, {"fr", "fre"},
        {"de", "ger"}, {"ru", "rus"}, {"pt", "por"}, {"it", "ita"}, {"ar", "ara"}, {"th", "tha"},
        {"vi", "vie"}, {"id", "ind"}, {"ms", "may"}, {"hi", "hin"}, {"tr", "tur"}, {"nl", "dut"},
        {"pl", "pol"}, {"uk", "ukr"}, {"sv", "swe"}, {"fi", "fin"}, {"da", "dan"}, {"no", "nor"},
        {"cs", "cze"}, {"el", "gre"}, {"he", "heb"}, {"hu", "hun"}, {"ro", "rum"}, {"fil", "fil"},
        {"yue", "chi"}};
    for (const auto& [short_code, tag] : TAGS)
        if (language == short_code) return std::string(tag);
    // Checks the shape alone, after lower-casing and the cut: "deu" passes through as it is and
    // does not become "ger".
    if (language.size() == 3 && std::all_of(language.begin(), language.end(), [](char c) {
            return c >= 'a' && c <= 'z';
        }))
        return language;  // already a three-letter code
    return "und";
}

// AudioOnly::none shares the default with m4a, so the result alone does not tell whether audio
// only was chosen.
std::string audio_only_extension(AudioOnly format) {
    switch (format) {
        case AudioOnly::mp3: return ".mp3";
        case AudioOnly::flac: return ".flac";
        default: return ".m4a";
    }
}

}  // namespace orvanta
