// Moving a file to a name only while that name is free: the last step of a download must never
// replace a file that another job, or the user, put there first.
#pragma once

#include <filesystem>

namespace orvanta::platform {

enum class MoveResult {
    Moved,        // the file now has the new name
    NameTaken,    // something already exists under the new name; nothing was changed
    OtherVolume,  // the two names lie on different volumes; nothing was changed
};

// Renames `from` to `to` without ever replacing an existing entry at `to` (Linux: renameat2 with
// RENAME_NOREPLACE, else a hard link; Windows: MoveFileExW without MOVEFILE_REPLACE_EXISTING).
// Throws std::filesystem::filesystem_error for any other failure.
MoveResult move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace orvanta::platform
