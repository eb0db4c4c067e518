// The settings file as every reader of it sees it: the stored object, the download folders, the
// connection count, the proxy, the saved logins, and the protected form a save would write. Nothing
// here creates folders or probes a proxy: the file's words must not reach the machine.
#include <cstdint>

#include "config/identity.hpp"
#include "config/settings_store.hpp"
#include "fuzz_support.hpp"

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SettingsStore& store = fuzz::settings();
    fuzz::write_file(store.path(), fuzz::bytes(data, size));
    fuzz::allow_app_errors([&] {
        const Json stored = store.load();
        for (std::string_view platform : PLATFORMS) store._download_dir_path(platform);
        store.download_connections();
        store.configured_proxy();
        store.bili_auth();
        store.douyin_auth();
        store.youtube_auth();
        json::dump_file(protect_login_cookies(stored));
    });
    return 0;
}
