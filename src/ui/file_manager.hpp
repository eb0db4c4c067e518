// Showing downloads in the desktop's file manager, with a failure reported instead of nothing
// happening when the desktop has no program for folders.
#pragma once

#include <filesystem>

namespace orvanta::ui {

// Opens the folder in the file manager. Throws AppError with a readable message when nothing could
// open it. May wait a few seconds for the desktop's answer: call it from background work.
void open_in_file_manager(const std::filesystem::path& folder);

// Opens the file's folder with the file selected where the platform can (Windows Explorer), else
// the folder. Same failures and waiting as open_in_file_manager.
void reveal_in_file_manager(const std::filesystem::path& file);

// Opens the file with the desktop's program for its type (a video with the default player). Same
// failures and waiting as open_in_file_manager.
void open_with_default_program(const std::filesystem::path& file);

}  // namespace orvanta::ui
