/*
 * Takes over the predecessor's settings and history at most once, with the presence of our own
 * file as the mark that it is done. Settings are parsed, their old default folders replaced and
 * their cookies passed through protect_login_cookies before they are written; the history is
 * copied byte for byte. The two steps are independent, so a failure in one does not stop the
 * other.
 */
#include "config/legacy.hpp"

#include <filesystem>
#include <system_error>
#include <vector>

#include "config/identity.hpp"
#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "platform/folders.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

// Lower-cased, backslash-separated, "." and ".." resolved, no repeated or trailing separators.
std::string windows_path_key(std::string_view value) {
    const std::string flat = text::replace_all(text::lower(value), "/", "\\");
    // Kept apart because the loop below drops empty parts: without it the share "\\server\media"
    // and the rooted path "\server\media" would get the same key.
    std::string prefix;
    std::string_view rest = flat;
    if (rest.starts_with("\\\\")) {
        prefix = "\\\\";
        rest.remove_prefix(2);
    } else if (rest.starts_with("\\")) {
        prefix = "\\";
        rest.remove_prefix(1);
    }
    std::vector<std::string> parts;
    for (const std::string& part : text::split(rest, "\\")) {
        if (part.empty() || part == ".") continue;
        // "D:/Media/Old/../New/" becomes "d:\media\new". A ".." with nothing before it to remove
        // is kept, so "..\.." stays two steps up.
        if (part == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    return prefix + text::join(parts, "\\");
}

void migrate_settings(const AppPaths& p) {
    std::error_code ec;
    // symlink_status does not follow links, so even a link whose target is gone counts as ours and
    // is left alone.
    if (fs::exists(fs::symlink_status(p.settings_file, ec))) return;
    const fs::path legacy = p.legacy_data_root / "settings.json";
    if (!fs::is_regular_file(legacy, ec)) return;
    const auto content = files::read(legacy);
    if (!content) return;
    auto parsed = json::parse(*content);
    // Leaving before anything is written keeps our settings file missing, so a later run can try
    // again.
    if (!parsed || !parsed->is_object()) return;
    Json settings = std::move(*parsed);

    auto downloads = settings.find("downloads");
    if (downloads != settings.end() && downloads->is_object()) {
        const fs::path legacy_base = platform::home_folder() / "Downloads" / text::to_path(LEGACY_APP_NAME);
        for (std::string_view platform : PLATFORMS) {
            const std::string key(platform);
            const std::string value = text::trim(json::text_of(*downloads, key));
            if (value.empty()) continue;
            const fs::path legacy_default = legacy_base / text::to_path(download_folder_label(platform));
            // Replaces the folder only where it equals the old default; a folder the user picked
            // elsewhere is carried over as it stands.
            if (same_windows_path(value, text::from_path(legacy_default)))
                (*downloads)[key] = text::from_path(default_download_dir(platform));
        }
    }
    fs::create_directories(p.data_root);
    // Written in place: nothing of ours exists yet that could be damaged. A write that fails halfway
    // must not leave a stub behind, or the take-over would never be tried again.
    const std::string body = json::dump_file(protect_login_cookies(settings));
    try {
        files::write(p.settings_file, body);
    } catch (...) {
        // Removes with an error code so that a failed removal does not throw and replace the write
        // error passed on below.
        fs::remove(p.settings_file, ec);
        throw;
    }
}

void migrate_history(const AppPaths& p) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(p.history_file, ec))) return;
    const fs::path legacy = p.legacy_data_root / "download-history.json";
    if (!fs::is_regular_file(legacy, ec)) return;
    fs::create_directories(p.data_root);
    // Without copy options this throws if the target has appeared since the check, so an existing
    // history is not overwritten.
    fs::copy_file(legacy, p.history_file);
    // Gives the copy the original's modification time, so it has to follow the copying. If it
    // fails, the copy stays and counts as done on the next run.
    fs::last_write_time(p.history_file, fs::last_write_time(legacy));
}

}  // namespace

bool same_windows_path(std::string_view a, std::string_view b) {
    return windows_path_key(a) == windows_path_key(b);
}

void migrate_legacy_data() noexcept {
    const AppPaths& p = paths();
    try {
        migrate_settings(p);
    } catch (...) {
        // A predecessor's settings that cannot be taken over are simply not taken over.
    }
    try {
        migrate_history(p);
    } catch (...) {
    }
}

}  // namespace orvanta
