// The Douyin share page through the share-page parser and the parse-result builder, as a pasted
// share text is parsed. Input: the pasted text, a "----" line, the first page fetched, a "----" line,
// every further page. Requests never leave the process.
#include <cstdint>
#include <memory>
#include <string>

#include "engines/input.hpp"
#include "engines/parser_service.hpp"
#include "fuzz_support.hpp"

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::parts(fuzz::bytes(data, size), 3);
    auto asked = std::make_shared<int>(0);
    fuzz::answer_requests([asked, first = std::string(input[1]),
                           later = std::string(input[2])](const net::HttpRequest& request) {
        return fuzz::ok_answer(request, (*asked)++ == 0 ? first : later);
    });
    fuzz::allow_app_errors([&] {
        // The first half of ParserService::parse for Douyin; its fallback starts the downloader instead.
        ParserService& service = fuzz::parser_service();
        const std::string address = _normalize_video_input("douyin", input[0]);
        service._publish(Platform::douyin, service._parse_douyin_direct(address), Strategy::direct);
    });
    return 0;
}
