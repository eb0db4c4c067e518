#include "updater/update_service.hpp"

#include <zip.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "config/paths.hpp"
#include "config/proxy.hpp"
#include "util/errors.hpp"
#include "util/sha256.hpp"
#include "util/text.hpp"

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
      update_root_(options.update_root ? std::move(*options.update_root) : paths().update_root) {}

net::HttpClient UpdateService::_update_client() {
    std::string proxy = environment_proxy();
    if (proxy.empty()) proxy = windows_proxy();
    return net::HttpClient(net::ClientOptions{net::ProxyMode::Update, std::move(proxy)});
}

net::Headers UpdateService::request_headers(const char* accept) const {
    return {{"User-Agent", std::string(APP_ID) + "/" + current_version_}, {"Accept", accept}};
}

Json UpdateService::check(std::chrono::milliseconds timeout) const {
    net::HttpRequest request;
    request.url = manifest_url_;
    request.headers = request_headers("application/json");
    request.timeout = timeout;

    // Never more than MAX_MANIFEST_BYTES + 1 bytes are kept, whatever the server sends: the sink stops
    // the transfer as soon as that many have come.
    constexpr std::size_t limit = MAX_MANIFEST_BYTES + 1;
    std::string body;
    try {
        _update_client().stream(
            request, nullptr,
            [&](std::string_view block) {
                body.append(block.substr(0, limit - body.size()));
                if (body.size() >= limit) throw StopReading{};
            },
            16 * 1024);
    } catch (const StopReading&) {
    }
    if (body.size() > MAX_MANIFEST_BYTES) throw AppError("云端更新清单过大。");

    // Strict UTF-8; a byte-order mark is not skipped and so fails as JSON.
    const bool bom = body.size() >= 3 && body.compare(0, 3, "\xEF\xBB\xBF") == 0;
    std::optional<Json> payload;
    if (!bom && text::is_strict_utf8(body)) payload = json::parse(body);
    if (!payload) throw AppError("云端更新清单无法读取。");
    return validate_manifest(*payload, {.current_version = current_version_});
}

fs::path UpdateService::archive_path(const Json& manifest) const {
    const std::string version = json::as_text(json::get(manifest, "version"));
    version_tuple(version);
    return update_root_ / text::to_path(std::string(APP_NAME) + "-v" + version + "-native-win64.zip");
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
    if (!archive) throw AppError("更新包不是可读取的ZIP压缩包：" + zip_error_text(code));

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) throw AppError("更新包不是可读取的ZIP压缩包：" + std::string(zip_strerror(archive.get())));
    if (count == 0) throw AppError("更新包为空。");

    const std::string executable = std::string(APP_NAME) + "/" + std::string(APP_NAME) + ".exe";
    bool found = false;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const char* raw = zip_get_name(archive.get(), i, 0);
        if (!raw) throw AppError("更新包不是可读取的ZIP压缩包：" + std::string(zip_strerror(archive.get())));
        const std::string name = text::replace_all(raw, "\\", "/");

        std::vector<std::string> elements;
        for (std::string& element : text::split(name, "/"))
            if (!element.empty() && element != ".") elements.push_back(std::move(element));
        bool unsafe = name.starts_with("/") || elements.empty() || elements.front() != APP_NAME;
        for (const std::string& element : elements) unsafe = unsafe || element == "..";
        if (unsafe) throw AppError("更新包目录结构不安全。");

        std::string_view bare = name;
        while (bare.ends_with('/')) bare.remove_suffix(1);
        if (bare == executable) found = true;

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive.get(), i, 0, &system, &attributes) != 0)
            throw AppError("更新包不是可读取的ZIP压缩包：" + std::string(zip_strerror(archive.get())));
        if (((attributes >> 16) & 0170000u) == 0120000u) throw AppError("更新包不能包含符号链接。");
    }
    if (!found) throw AppError("更新包缺少Orvanta.exe。");
}

fs::path UpdateService::download(const Json& manifest, const ProgressCallback& progress,
                                 std::chrono::milliseconds timeout) const {
    const Json valid = validate_manifest(manifest, {.current_version = current_version_});
    const Json& archive = valid["download"];
    const std::int64_t expected = archive["size"].get<std::int64_t>();
    const std::string sha256 = archive["sha256"].get<std::string>();
    const fs::path target = archive_path(valid);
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
    request.url = archive["url"].get<std::string>();
    request.headers = request_headers("application/zip");
    if (offset > 0) request.headers.emplace_back("Range", "bytes=" + std::to_string(offset) + "-");
    request.timeout = timeout;

    std::int64_t written = offset;
    {
        std::ofstream out;
        _update_client().stream(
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
                    throw AppError("云端更新包大小超过清单声明。");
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

    const std::uintmax_t size = fs::file_size(part, ec);
    if (ec || static_cast<std::int64_t>(size) != expected)
        throw AppError("云端更新包下载不完整，可重新下载并断点续传。");
    if (_sha256(part) != sha256) {
        fs::remove(part, ec);
        throw AppError("更新包校验失败，已删除损坏文件。");
    }
    fs::rename(part, target);
    _validate_archive(target);
    return target;
}

}  // namespace orvanta
