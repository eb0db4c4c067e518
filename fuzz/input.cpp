// Input recognition: a pasted text turned into the one address each platform's parser works on.
#include <cstdint>

#include "config/identity.hpp"
#include "engines/input.hpp"
#include "fuzz_support.hpp"

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::bytes(data, size);
    for (std::string_view platform : PLATFORMS)
        fuzz::allow_app_errors([&] { _normalize_video_input(platform, text); });
    _links(text);
    return 0;
}
