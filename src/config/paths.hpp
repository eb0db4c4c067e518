// Every folder and file the program uses: the resource folder with the media tools, and the per-user
// data folder with settings, history, log, runtime and update files. Computed once, on first use.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace orvanta {

struct AppPaths {
    std::filesystem::path root;  // resources: "tools" and "assets"
    std::filesystem::path tools_root;
    std::filesystem::path yt_dlp;
    std::filesystem::path ffmpeg;
    std::filesystem::path node;
    std::filesystem::path data_root;         // per-user data of this product
    std::filesystem::path legacy_data_root;  // per-user data of the predecessor product
    std::filesystem::path runtime_root;
    std::filesystem::path update_root;
    std::filesystem::path engine_root;  // data_root / "tools": the downloader the program keeps current
    std::filesystem::path settings_file;
    std::filesystem::path history_file;
    std::filesystem::path log_file;
};

// Fixed for the life of the process: later changes of LOCALAPPDATA or HOME have no effect.
const AppPaths& paths();

// An installed program has "tools" or "assets" beside its executable and uses that folder; a
// development run uses the source tree.
std::filesystem::path resource_root();

// Tests only: use this folder as the resource root. Must be called before the first paths().
void set_resource_root_for_tests(const std::filesystem::path& root);

// The folder an online update replaces as a whole: the folder of the running executable in an
// installed build, absolute with links resolved; none for a development run (and on systems without
// online update).
std::optional<std::filesystem::path> installation_folder();

// Tests only: act as an installed build in this folder (an empty path restores the real answer).
void set_installation_folder_for_tests(const std::filesystem::path& folder);

// True when `folder` is `root` or lies anywhere inside it, both taken absolute with links resolved;
// on Windows letter case does not count.
bool is_inside_folder(const std::filesystem::path& folder, const std::filesystem::path& root);

// LOCALAPPDATA when set and non-empty, else the system's per-user local data folder.
std::filesystem::path _local_app_data();

// Folder in which the key of the cookie protection lives (inside the data folder, private to the user).
std::filesystem::path protection_key_folder();

// The Netscape cookie file handed to the downloader for a platform with a saved login:
// runtime / "cookies" / "<platform>.txt".
std::filesystem::path cookie_file(std::string_view platform);

// The user's home folder / "Downloads" / APP_NAME / the platform's label ("B站", "YouTube", "抖音").
std::filesystem::path default_download_dir(std::string_view platform);
// The folder label of a platform key; throws InputError for other keys.
std::string_view download_folder_label(std::string_view platform);

}  // namespace orvanta
