// Where the browser used for the Douyin verification may be installed, most preferred first.
#pragma once

#include <filesystem>
#include <vector>

namespace orvanta::platform {

// Candidate executables in the order they are tried; the first existing file wins. Windows: Edge
// under Program Files (x86), Program Files and the user's local programs. Elsewhere: Edge's usual
// Linux locations, then Chromium.
std::vector<std::filesystem::path> verification_browser_candidates();

}  // namespace orvanta::platform
