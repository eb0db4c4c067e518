// Verification browser locations on Linux: Microsoft Edge's packages first, then Chromium, which
// speaks the same DevTools protocol.
#include "platform/browser.hpp"

namespace orvanta::platform {

std::vector<std::filesystem::path> verification_browser_candidates() {
    return {
        "/opt/microsoft/msedge/msedge",   "/usr/bin/microsoft-edge",
        "/usr/bin/microsoft-edge-stable", "/usr/bin/chromium",
        "/usr/bin/chromium-browser",      "/snap/bin/chromium",
    };
}

}  // namespace orvanta::platform
