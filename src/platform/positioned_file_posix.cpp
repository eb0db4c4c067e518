// Positioned writes on POSIX systems: pwrite, ftruncate and fdatasync on one descriptor.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "platform/positioned_file.hpp"

namespace orvanta::platform {

namespace fs = std::filesystem;

namespace {

// A code of 0 would make an exception that reads as success, so it becomes EIO.
[[noreturn]] void fail(const char* what, const fs::path& path, int code) {
    throw fs::filesystem_error(what, path, std::error_code(code ? code : EIO, std::generic_category()));
}

}  // namespace

std::unique_ptr<PositionedFile> PositionedFile::open(const fs::path& path) {
    // Without O_TRUNC the bytes already in the file survive a reopen.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) fail("cannot open file for writing", path, errno);
    return std::unique_ptr<PositionedFile>(new PositionedFile(path, fd));
}

PositionedFile::~PositionedFile() {
    ::close(static_cast<int>(handle_));
}

void PositionedFile::write_at(std::uint64_t offset, std::string_view bytes) {
    const int fd = static_cast<int>(handle_);
    while (!bytes.empty()) {
        // pwrite leaves the descriptor's own position alone, so threads sharing it do not disturb
        // each other. It may write less than asked: if 60 of 100 bytes go to offset 0, the next
        // round writes 40 at offset 60.
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno and would loop forever, so it counts as an I/O error.
        if (n <= 0) fail("cannot write file", path_, n < 0 ? errno : EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
}

void PositionedFile::resize(std::uint64_t size) {
    if (::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) != 0)
        fail("cannot resize file", path_, errno);
}

void PositionedFile::sync() {
    // fdatasync may skip metadata such as timestamps, but it does flush a changed file size, which
    // is needed to read the data back.
    if (::fdatasync(static_cast<int>(handle_)) != 0) fail("cannot flush file", path_, errno);
}

std::string boot_identity() {
    // Linux gives every boot a random id; other systems have none here.
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    // A file that is missing or cannot be read ends here too, as an empty identity.
    if (!std::getline(in, id)) return {};
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) id.pop_back();
    return id;
}

}  // namespace orvanta::platform
