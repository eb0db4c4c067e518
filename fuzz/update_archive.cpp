// The update archive's layout check on the downloaded file: the input is the archive's bytes.
#include <cstdint>

#include "fuzz_support.hpp"
#include "updater/update_service.hpp"

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto archive = fuzz::sandbox() / "archive.zip";
    fuzz::write_file(archive, fuzz::bytes(data, size));
    fuzz::allow_app_errors([&] { UpdateService::_validate_archive(archive); });
    return 0;
}
