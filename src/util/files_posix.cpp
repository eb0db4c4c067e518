// The durable file writes on POSIX systems: open with the final mode, fsync the data, fsync the folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "util/files.hpp"

namespace orvanta::files {

namespace fs = std::filesystem;

namespace {

// The code is a parameter rather than read from errno here, so that callers can save it before a
// close() that might overwrite it.
[[noreturn]] void fail(const char* what, const fs::path& path, int code) {
    throw fs::filesystem_error(what, path, std::error_code(code, std::generic_category()));
}

}  // namespace

void _write_new_durable(const fs::path& path, std::string_view bytes, bool owner_only) {
    // The process umask still narrows 0666; 0600 holds from the moment of creation, with no later
    // chmod.
    const mode_t mode = owner_only ? S_IRUSR | S_IWUSR : 0666;
    // O_EXCL makes the open fail if the name already exists, so no other file is truncated or
    // written into.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) fail("cannot open file for writing", path, errno);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // A signal arrived before any byte was written, so the same remainder is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of 0 sets no errno, so EIO stands in for it.
            const int code = n < 0 ? errno : EIO;
            ::close(fd);
            fail("cannot write file", path, code);
        }
        // write() may accept fewer bytes than asked; the loop continues from where it stopped.
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int code = errno;
        ::close(fd);
        fail("cannot flush file", path, code);
    }
    // An interrupted close is no failure here, because fsync has already succeeded.
    if (::close(fd) != 0 && errno != EINTR) fail("cannot write file", path, errno);
}

void _sync_folder(const fs::path& folder) noexcept {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: a folder that cannot be opened is skipped, since this function has no way to
    // report it.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void _sync_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open file", path, errno);
    if (::fsync(fd) != 0) {
        const int code = errno;
        ::close(fd);
        fail("cannot flush file", path, code);
    }
    ::close(fd);
}

// rename() swaps the name in one step only within one file system, so both paths must lie on the
// same one.
void _replace_file(const fs::path& from, const fs::path& to) {
    fs::rename(from, to);
}

}  // namespace orvanta::files
