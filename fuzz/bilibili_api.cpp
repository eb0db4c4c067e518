// Bilibili's view and play answers through the parser and the parse-result builder, as a pasted link
// is parsed. Input: the pasted text, a "----" line, the view answer, a "----" line, the play answer.
// Requests never leave the process: each is answered with its part of the input.
#include <cstdint>
#include <string>

#include "batch/batch.hpp"
#include "engines/parser_service.hpp"
#include "fuzz_support.hpp"

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::parts(fuzz::bytes(data, size), 3);
    fuzz::answer_requests(
        [view = std::string(input[1]), play = std::string(input[2])](const net::HttpRequest& request) {
            return fuzz::ok_answer(request,
                                   request.url.find("/x/player/playurl") != std::string::npos ? play : view);
        });
    fuzz::allow_app_errors([&] {
        const ParseResult result = fuzz::parser_service().parse("bilibili", input[0]);
        to_json(result);
        // What the batch list shows and queues of every result.
        default_quality(result);
        default_download_request(Platform::bilibili, result);
    });
    return 0;
}
