// Desktop shell integration: opening a folder in the file manager, naming threads for debuggers.
#pragma once

#include <filesystem>
#include <string>

namespace orvanta::platform {

// Opens the folder in the desktop shell (Windows: the shell's "open" action; elsewhere xdg-open,
// detached). Throws AppError when the shell refuses.
void open_folder(const std::filesystem::path& folder);
// Opens the file with the program the desktop has for it (Windows: the shell's "open" action;
// elsewhere xdg-open, detached). Throws AppError when the shell refuses.
void open_file(const std::filesystem::path& file);

// Names the calling thread as debuggers and task managers show it (cut to the system's limit).
void set_current_thread_name(const std::string& name);

}  // namespace orvanta::platform
