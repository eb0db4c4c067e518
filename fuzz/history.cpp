// The download history file as the download manager loads it at start, lists it and writes it back.
#include <cstdint>

#include "fuzz_support.hpp"
#include "jobs/download_manager.hpp"

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzz::sandbox() / "download-history.json";
    fuzz::write_file(file, fuzz::bytes(data, size));
    fuzz::allow_app_errors([&] {
        DownloadManager manager(fuzz::settings(), fuzz::parser_service(), file);
        jobs_reply(manager.list());
        manager.list(Platform::bilibili);
        manager.shutdown();  // writes the history back
    });
    return 0;
}
