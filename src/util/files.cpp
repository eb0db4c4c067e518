#include "util/files.hpp"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace orvanta::files {

namespace fs = std::filesystem;

std::optional<std::string> read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return data;
}

fs::path temporary_sibling(const fs::path& path) {
    fs::path tmp = path;
    tmp.replace_extension(".tmp");
    return tmp;
}

void write(const fs::path& path, std::string_view bytes) {
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        const int code = errno ? errno : EIO;
        throw fs::filesystem_error("cannot open file for writing", path,
                                   std::error_code(code, std::generic_category()));
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
        const int code = errno ? errno : EIO;
        throw fs::filesystem_error("cannot write file", path, std::error_code(code, std::generic_category()));
    }
}

void write_atomic(const fs::path& path, std::string_view bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    const fs::path tmp = temporary_sibling(path);
    write(tmp, bytes);
    fs::rename(tmp, path);
}

}  // namespace orvanta::files
