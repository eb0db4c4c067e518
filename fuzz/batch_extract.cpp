// Batch extraction: a pasted block of text turned into the inputs of each platform.
#include <cstdint>

#include "batch/batch.hpp"
#include "config/identity.hpp"
#include "fuzz_support.hpp"

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (std::string_view platform : PLATFORMS)
        fuzz::allow_app_errors([&] { extract_batch_inputs(platform, fuzz::bytes(data, size)); });
    return 0;
}
