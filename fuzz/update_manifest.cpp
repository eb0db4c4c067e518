// The update manifest as it arrives from the update site: read, validated, and the archive's path
// derived from it.
#include <cstdint>

#include "fuzz_support.hpp"
#include "updater/update_manifest.hpp"
#include "updater/update_service.hpp"

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const UpdateService service({.update_root = fuzz::sandbox() / "update"});
    fuzz::allow_app_errors([&] {
        const UpdateManifest manifest = read_manifest(fuzz::bytes(data, size));
        service.archive_path(manifest);
        // An older current version sees every valid manifest as newer.
        read_manifest(fuzz::bytes(data, size), {.current_version = "0.0"});
    });
    return 0;
}
