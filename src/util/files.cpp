/*
 * Reads files whole and replaces them through a temporary sibling, so that a failed write leaves
 * the old content in place. The durable and the quick replacement share one helper and differ in
 * how the sibling is written and whether the folder is synced afterwards. A damaged file can also
 * be renamed out of the way.
 */
#include "util/files.hpp"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "util/text.hpp"
#include "util/token.hpp"

namespace orvanta::files {

namespace fs = std::filesystem;

// An empty file gives an empty string; nullopt means that the path is no regular file or could not
// be read.
std::optional<std::string> read(const fs::path& path) {
    // A folder opens like a file on some systems and then fails inside the stream buffer.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return std::nullopt;
        return data;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

fs::path temporary_sibling(const fs::path& path) {
    fs::path tmp = path;
    // Replaces the extension instead of adding to it: "settings.json" becomes "settings.", up to
    // 12 token characters and ".tmp", in the same folder.
    tmp.replace_extension("." + new_token().substr(0, 12) + ".tmp");
    return tmp;
}

void write(const fs::path& path, std::string_view bytes) {
    // Cleared so that an older error is not reported as this one; EIO stands in when the stream
    // sets no errno.
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        const int code = errno ? errno : EIO;
        throw fs::filesystem_error("cannot open file for writing", path,
                                   std::error_code(code, std::generic_category()));
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Brings buffered write errors out before the check below; the destructor would swallow them.
    out.flush();
    if (!out) {
        const int code = errno ? errno : EIO;
        throw fs::filesystem_error("cannot write file", path, std::error_code(code, std::generic_category()));
    }
}

namespace {

// Writes a temporary sibling with `write_new` and puts it in the place of `path`; the sibling is gone
// whatever fails.
template <typename WriteNew>
void replace_through_sibling(const fs::path& path, WriteNew&& write_new) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    const fs::path tmp = temporary_sibling(path);
    try {
        write_new(tmp);
        _replace_file(tmp, path);
    } catch (...) {
        // A separate code keeps a failed removal from hiding the exception being rethrown.
        std::error_code ignored;
        fs::remove(tmp, ignored);
        throw;
    }
}

}  // namespace

void write_atomic(const fs::path& path, std::string_view bytes, bool owner_only) {
    replace_through_sibling(path, [&](const fs::path& tmp) { _write_new_durable(tmp, bytes, owner_only); });
    _sync_folder(path.has_parent_path() ? path.parent_path() : fs::path("."));
}

// Flushes the stream but requests no sync of file or folder, so a power loss may cost the new
// content.
void replace_quickly(const fs::path& path, std::string_view bytes) {
    replace_through_sibling(path, [&](const fs::path& tmp) { write(tmp, bytes); });
}

void flush_file(const fs::path& path) {
    _sync_file(path);
}

void flush_folder(const fs::path& folder) noexcept {
    _sync_folder(folder.empty() ? fs::path(".") : folder);
}

// Looks at a link itself, not its target. Returns nullopt when nothing is there, when the file is
// empty, or when the rename fails.
std::optional<fs::path> set_aside_damaged(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) return std::nullopt;
    if (fs::is_regular_file(status) && fs::file_size(path, ec) == 0 && !ec) return std::nullopt;

    const std::string name = text::from_path(path.filename());
    const std::string prefix = name + ".damaged-";
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // Earlier copies go first, before the new one has its name, since the prefix would match that
    // too.
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string other = text::from_path(it->path().filename());
        if (other.starts_with(prefix)) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }

    const fs::path copy = folder / text::to_path(prefix + text::local_time("%Y%m%d-%H%M%S"));
    fs::rename(path, copy, ec);
    if (ec) return std::nullopt;
    _sync_folder(folder);
    return copy;
}

}  // namespace orvanta::files
