// Subtitles as they arrive: a Bilibili subtitle body turned into SRT (and its text into an NFO
// document), a player answer's tracks, and a downloader description's languages with the options
// made of them. Input: the body, a "----" line, the player answer, a "----" line, the description.
// Requests never leave the process.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "engines/media_tags.hpp"
#include "engines/subtitles.hpp"
#include "fuzz_support.hpp"
#include "util/text.hpp"

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::parts(fuzz::bytes(data, size), 3);
    fuzz::allow_app_errors([&] { subtitle_json_to_srt(input[0]); });

    MediaTags tags;
    tags.title = std::string(input[0]);
    tags.description = std::string(input[1]);
    tags.id = std::string(input[2]);
    tags.platform = "bilibili";
    for (const char c : nfo_document(tags))
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n')
            throw std::logic_error("the NFO document holds a control character");

    fuzz::answer_requests([player = std::string(input[1])](const net::HttpRequest& request) {
        return fuzz::ok_answer(request, player);
    });
    fuzz::allow_app_errors([] { fetch_bilibili_subtitle_tracks(1, 2, ""); });

    const std::optional<Json> description = json::parse(input[2]);
    if (!description) return 0;
    std::vector<std::string> codes;
    for (const SubtitleLanguage& language : youtube_subtitle_languages(*description))
        codes.push_back(language.code);
    // Every language offered can be asked for as itself.
    const std::vector<std::string> arguments = youtube_subtitle_arguments(codes, true, false);
    if (!codes.empty() && (arguments.size() < 4 || arguments[3] != text::join(codes, ",")))
        throw std::logic_error("an offered language did not reach the downloader's list");
    return 0;
}
