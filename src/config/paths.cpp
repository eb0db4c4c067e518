/*
 * Derives the program's folders and files from two roots: a resource folder, beside the executable
 * or in the source tree, and a per-user data folder. paths() computes the set at its first call
 * and keeps it, so a test's resource root has to be set before that. resource_root() and
 * installation_folder() look at their overrides again at each call. Both of them, and the
 * containment test, go through absolute_resolved, so that links and relative parts do not make one
 * folder look like two.
 */
#include "config/paths.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "config/identity.hpp"
#include "platform/folders.hpp"
#include "platform/self_update.hpp"
#include "util/text.hpp"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

// An empty path means that no override is set. The value is built at the first call, so there is
// no dependence on the order in which other statics are initialised.
fs::path& resource_root_override() {
    static fs::path value;
    return value;
}

fs::path& installation_override() {
    static fs::path value;
    return value;
}

// weakly_canonical resolves the part of the path that exists and keeps the rest, so a folder that
// is yet to be created is accepted. If resolving fails, the absolute path is used with its links
// unresolved.
fs::path absolute_resolved(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? fs::absolute(path) : resolved;
}

AppPaths compute_paths() {
    AppPaths p;
    p.root = resource_root();
    p.tools_root = p.root / "tools";
    p.yt_dlp = p.tools_root / platform::executable_name("yt-dlp");
    p.ffmpeg = p.tools_root / platform::executable_name("ffmpeg");
    p.node = p.tools_root / platform::executable_name("node");
    const fs::path local = _local_app_data();
    p.data_root = local / text::to_path(APP_ID);
    p.legacy_data_root = local / text::to_path(LEGACY_APP_ID);
    p.runtime_root = p.data_root / "runtime";
    p.update_root = p.data_root / "updates";
    p.engine_root = p.data_root / "tools";
    p.settings_file = p.data_root / "settings.json";
    p.history_file = p.data_root / "download-history.json";
    p.log_file = p.data_root / "app.log";
    return p;
}

}  // namespace

const AppPaths& paths() {
    static const AppPaths value = compute_paths();
    return value;
}

void set_resource_root_for_tests(const fs::path& root) {
    resource_root_override() = root;
}

fs::path resource_root() {
    if (!resource_root_override().empty()) return absolute_resolved(resource_root_override());
    const fs::path exe = platform::executable_path();
    if (!exe.empty()) {
        const fs::path folder = exe.parent_path();
        std::error_code ec;
        // One of the two folders is enough to recognise an installed layout. With the error code,
        // a folder that cannot be examined counts as absent instead of throwing.
        if (fs::is_directory(folder / "tools", ec) || fs::is_directory(folder / "assets", ec))
            return absolute_resolved(folder);
    }
    return absolute_resolved(text::to_path(ORVANTA_SOURCE_DIR));
}

std::optional<fs::path> installation_folder() {
    // Asked before the build check, so that a test can act as an installed build from a
    // development run.
    if (!installation_override().empty()) return absolute_resolved(installation_override());
    if (!platform::is_installed_build()) return std::nullopt;
    const fs::path exe = platform::executable_path();
    if (exe.empty()) return std::nullopt;
    return absolute_resolved(exe.parent_path());
}

void set_installation_folder_for_tests(const fs::path& folder) {
    installation_override() = folder;
}

// Compares whole path elements, not characters. With root "/opt/app", "/opt/app/x" matches all of
// the root's elements and is inside, while "/opt/app2" differs in the last one and is not. The
// size test comes first because std::equal would otherwise read past the end of a shorter inner
// list.
bool is_inside_folder(const fs::path& folder, const fs::path& root) {
    const auto elements = [](const fs::path& path) {
        std::vector<std::string> names;
        for (const fs::path& element : absolute_resolved(path).lexically_normal()) {
            std::string name = text::from_path(element);
            if (name.empty()) continue;  // a trailing separator
#ifdef _WIN32
            name = text::lower(name);
#endif
            names.push_back(std::move(name));
        }
        return names;
    };
    const std::vector<std::string> inner = elements(folder);
    const std::vector<std::string> outer = elements(root);
    return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

fs::path _local_app_data() {
    return absolute_resolved(platform::local_data_folder());
}

fs::path cookie_file(std::string_view platform) {
    return paths().runtime_root / "cookies" / text::to_path(std::string(platform) + ".txt");
}

fs::path protection_key_folder() {
    return paths().data_root / "keys";
}

std::string_view download_folder_label(std::string_view platform) {
    // Throws for an unknown key, which is why the last return below needs no test of its own.
    require_platform(platform);
    if (platform == "bilibili") return "B站";
    if (platform == "youtube") return "YouTube";
    return "抖音";
}

fs::path default_download_dir(std::string_view platform) {
    const std::string_view label = download_folder_label(platform);
    return platform::home_folder() / "Downloads" / text::to_path(APP_NAME) / text::to_path(label);
}

}  // namespace orvanta
