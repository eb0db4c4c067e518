#include <windows.h>

#include <system_error>

#include "platform/file_move.hpp"

namespace orvanta::platform {

namespace fs = std::filesystem;

MoveResult move_no_replace(const fs::path& from, const fs::path& to) {
    // No MOVEFILE_REPLACE_EXISTING: the move fails when the name is taken. No MOVEFILE_COPY_ALLOWED
    // either: a move to another volume is reported, and the caller copies under a name of its own.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return MoveResult::Moved;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return MoveResult::NameTaken;
    if (error == ERROR_NOT_SAME_DEVICE) return MoveResult::OtherVolume;
    throw fs::filesystem_error("cannot move file", from, to,
                               std::error_code(static_cast<int>(error), std::system_category()));
}

}  // namespace orvanta::platform
