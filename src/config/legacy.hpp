// One-time take-over of the predecessor product's settings and download history.
#pragma once

#include <string_view>

namespace orvanta {

// Copies the predecessor's settings (default download folders rewritten to ours) and history into
// our data folder, each only while ours is missing. Never fails; the predecessor's files stay as they are.
void migrate_legacy_data() noexcept;

// Compares two paths the way Windows does: case, slash direction and trailing separators do not matter.
bool same_windows_path(std::string_view a, std::string_view b);

}  // namespace orvanta
