#include "updater/update_service.hpp"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

#include "config/paths.hpp"
#include "config/proxy.hpp"
#include "util/errors.hpp"
#include "util/sha256.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

// Thrown by the manifest sink once one byte more than the limit has come: stops the transfer.
struct StopReading {};

[[noreturn]] void fail_file(const char* what, const fs::path& path) {
    const int code = errno ? errno : EIO;
    throw fs::filesystem_error(what, path, std::error_code(code, std::generic_category()));
}

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

// A path element that Windows reads as written: no drive or stream separator ":", no control
// characters, and no trailing dot or blank (Windows drops those, so "x. " would be "x"). ".." is
// refused here too.
bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool windows_safe_element(std::string_view element) {
    if (element == ".." || element.ends_with('.') || element.ends_with(' ')) return false;
    return std::none_of(element.begin(), element.end(), [](char c) { return c == ':' || is_control(c); });
}

// How many bytes one compressed byte can give at most: stored entries give themselves, deflate (and
// its 64 KiB variant) at most 1032 (one 258-byte match per two bits). 0 for methods without a fixed
// bound; the total limit holds for those.
std::uint64_t largest_ratio(zip_uint16_t method) {
    if (method == ZIP_CM_STORE) return 1;
    if (method == ZIP_CM_DEFLATE || method == ZIP_CM_DEFLATE64) return 1032;
    return 0;
}

std::string zip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

}  // namespace

UpdateService::UpdateService(UpdateServiceOptions options)
    : current_version_(std::move(options.current_version)),
      manifest_url_(_trusted_https_url(options.manifest_url)),
      update_root_(options.update_root ? std::move(*options.update_root) : paths().update_root),
      settings_file_(options.settings_file ? std::move(*options.settings_file) : paths().settings_file) {}

net::HttpClient UpdateService::_update_client() {
    std::string proxy = environment_proxy();
    if (proxy.empty()) proxy = windows_proxy();
    return net::HttpClient(net::ClientOptions{net::ProxyMode::Update, std::move(proxy)});
}

net::Headers UpdateService::request_headers(const char* accept) const {
    return {{"User-Agent", std::string(APP_ID) + "/" + current_version_}, {"Accept", accept}};
}

UpdateManifest UpdateService::check(std::chrono::milliseconds timeout) const {
    net::HttpRequest request;
    request.url = manifest_url_;
    request.headers = request_headers("application/json");
    request.timeout = timeout;

    // Never more than MAX_MANIFEST_BYTES + 1 bytes are kept, whatever the server sends: the sink stops
    // the transfer as soon as that many have come.
    constexpr std::size_t limit = MAX_MANIFEST_BYTES + 1;
    std::string body;
    net::HttpResponse head;
    try {
        head = _update_client().stream(
            request, nullptr,
            [&](std::string_view block) {
                body.append(block.substr(0, limit - body.size()));
                if (body.size() >= limit) throw StopReading{};
            },
            16 * 1024);
    } catch (const StopReading&) {
    }
    if (body.size() > MAX_MANIFEST_BYTES) throw AppError(text::translate("Updater", "云端更新清单过大。"));
    // The manifest names the archive and its hash: it counts only when it came, after every redirect,
    // from the update site itself.
    _trusted_https_url(head.final_url);
    return read_manifest(body, {.current_version = current_version_});
}

fs::path UpdateService::archive_path(const UpdateManifest& manifest) const {
    version_tuple(manifest.version);
    return update_root_ /
           text::to_path(std::string(APP_NAME) + "-v" + manifest.version + "-native-win64.zip");
}

std::string UpdateService::_sha256(const fs::path& path) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) fail_file("cannot open file for reading", path);
    Sha256 hash;
    std::vector<char> block(UPDATE_BLOCK_SIZE);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::streamsize n = in.gcount();
        if (n > 0) hash.update(block.data(), static_cast<std::size_t>(n));
    }
    if (in.bad()) fail_file("cannot read file", path);
    return hash.hex_digest();
}

void UpdateService::_validate_archive(const fs::path& path) {
    int code = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(text::from_path(path).c_str(), ZIP_RDONLY, &code));
    if (!archive)
        throw AppError(
            text::arg(text::translate("Updater", "更新包不是可读取的ZIP压缩包：%1"), zip_error_text(code)));
    const auto unreadable = [&] {
        return AppError(text::arg(text::translate("Updater", "更新包不是可读取的ZIP压缩包：%1"),
                                  zip_strerror(archive.get())));
    };

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) throw unreadable();
    if (count == 0) throw AppError(text::translate("Updater", "更新包为空。"));

    const std::string executable = std::string(APP_NAME) + "/" + std::string(APP_NAME) + ".exe";
    bool found = false;
    // Windows unpacks names without regard to letter case: every entry, and every folder the entries
    // lie in, is remembered in lower case, so that two entries never land on one file or a file on a
    // folder.
    std::set<std::string> names, files, folders;
    std::uint64_t declared = 0;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const char* raw = zip_get_name(archive.get(), i, 0);
        if (!raw) throw unreadable();
        const std::string name = text::replace_all(raw, "\\", "/");

        std::vector<std::string> elements;
        for (std::string& element : text::split(name, "/"))
            if (!element.empty() && element != ".") elements.push_back(std::move(element));
        bool unsafe = name.starts_with("/") || elements.empty() || elements.front() != APP_NAME;
        for (const std::string& element : elements) unsafe = unsafe || !windows_safe_element(element);
        // A name without the UTF-8 flag is read above as code page 437, which shows control bytes as
        // symbols; Windows reads them as control characters.
        const char* stored = zip_get_name(archive.get(), i, ZIP_FL_ENC_RAW);
        if (!stored) throw unreadable();
        unsafe = unsafe || std::any_of(stored, stored + std::strlen(stored), is_control);

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive.get(), i, 0, &system, &attributes) != 0)
            throw unreadable();
        const std::uint32_t type = (attributes >> 16) & 0170000u;
        const bool folder = name.ends_with('/') || type == 0040000u;

        std::string key;
        for (const std::string& element : elements) {
            if (!key.empty()) {
                unsafe = unsafe || files.contains(key);
                folders.insert(key);
                key += '/';
            }
            key += text::lower(element);
        }
        unsafe = unsafe || !names.insert(key).second || (folder ? files : folders).contains(key);
        (folder ? folders : files).insert(key);

        // The executable must be a file; a folder in its place is no installation.
        std::string_view bare = name;
        while (bare.ends_with('/')) bare.remove_suffix(1);
        if (bare == executable) {
            unsafe = unsafe || folder;
            found = true;
        }

        // Declared sizes: the whole installation stays within a sane size, and no entry claims more than
        // its compressed bytes could give at its method's largest ratio.
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), i, 0, &stat) != 0) throw unreadable();
        const std::uint64_t size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
        const std::uint64_t packed = (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0;
        const std::uint64_t ratio = (stat.valid & ZIP_STAT_COMP_METHOD) ? largest_ratio(stat.comp_method) : 0;
        declared = size > MAX_INSTALLED_BYTES - std::min(declared, MAX_INSTALLED_BYTES)
                       ? MAX_INSTALLED_BYTES + 1
                       : declared + size;
        unsafe = unsafe || declared > MAX_INSTALLED_BYTES;
        unsafe = unsafe || (ratio != 0 && packed < std::numeric_limits<std::uint64_t>::max() / ratio &&
                            size > packed * ratio);
        if (unsafe) throw AppError(text::translate("Updater", "更新包目录结构不安全。"));

        if (type == 0120000u) throw AppError(text::translate("Updater", "更新包不能包含符号链接。"));
    }
    if (!found) throw AppError(text::translate("Updater", "更新包缺少Orvanta.exe。"));
}

fs::path UpdateService::download(const UpdateManifest& manifest, const ProgressCallback& progress,
                                 std::chrono::milliseconds timeout) const {
    check_update_archive(manifest.download);
    const std::int64_t expected = manifest.download.size;
    const std::string& sha256 = manifest.download.sha256;
    const fs::path target = archive_path(manifest);
    fs::path part = target;
    part += ".part";

    fs::create_directories(update_root_);

    // A complete archive from an earlier attempt is reused without any request.
    std::error_code ec;
    if (fs::is_regular_file(target, ec) && static_cast<std::int64_t>(fs::file_size(target, ec)) == expected &&
        !ec && _sha256(target) == sha256) {
        _validate_archive(target);
        if (progress) progress(expected, expected);
        return target;
    }
    if (fs::exists(fs::symlink_status(target, ec))) fs::remove(target);

    std::int64_t offset = 0;
    if (fs::is_regular_file(part, ec)) {
        const std::uintmax_t size = fs::file_size(part, ec);
        offset = ec ? 0 : static_cast<std::int64_t>(size);
    }
    if (offset < 0 || offset >= expected) {
        if (fs::exists(fs::symlink_status(part, ec))) fs::remove(part);
        offset = 0;
    }

    net::HttpRequest request;
    request.url = text::trim(manifest.download.url);
    request.headers = request_headers("application/zip");
    if (offset > 0) request.headers.emplace_back("Range", "bytes=" + std::to_string(offset) + "-");
    request.timeout = timeout;

    std::int64_t written = offset;
    net::HttpResponse response;
    {
        std::ofstream out;
        response = _update_client().stream(
            request,
            [&](const net::HttpResponse& head) {
                // A server that ignores the range sends the whole file: start over from byte 0.
                const bool append = offset > 0 && head.status == 206;
                if (!append) written = 0;
                errno = 0;
                out.open(part, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
                if (!out) fail_file("cannot open file for writing", part);
            },
            [&](std::string_view block) {
                const std::int64_t grown = written + static_cast<std::int64_t>(block.size());
                if (grown > expected || grown > MAX_UPDATE_BYTES)
                    throw AppError(text::translate("Updater", "云端更新包大小超过清单声明。"));
                errno = 0;
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
                if (!out) fail_file("cannot write file", part);
                written = grown;
                if (progress) progress(written, expected);
            },
            UPDATE_BLOCK_SIZE);
        if (out.is_open()) {
            errno = 0;
            out.close();
            if (out.fail()) fail_file("cannot write file", part);
        }
    }
    // Bytes that a redirect fetched from anywhere but the update site are not kept, not even to resume.
    try {
        _trusted_https_url(response.final_url);
    } catch (const AppError&) {
        fs::remove(part, ec);
        throw;
    }

    const std::uintmax_t size = fs::file_size(part, ec);
    if (ec || static_cast<std::int64_t>(size) != expected)
        throw AppError(text::translate("Updater", "云端更新包下载不完整，可重新下载并断点续传。"));
    if (_sha256(part) != sha256) {
        fs::remove(part, ec);
        throw AppError(text::translate("Updater", "更新包校验失败，已删除损坏文件。"));
    }
    fs::rename(part, target);
    _validate_archive(target);
    return target;
}

}  // namespace orvanta
