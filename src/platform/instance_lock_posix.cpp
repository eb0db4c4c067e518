#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/instance_lock.hpp"

namespace orvanta::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& file, int error) {
    throw fs::filesystem_error(what, file, std::error_code(error, std::generic_category()));
}

// Locks fd without waiting: true when locked, false when another holder has it.
bool lock_now(int fd, const char* what, const fs::path& file) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    const int error = errno;
    if (error == EWOULDBLOCK || error == EAGAIN) return false;
    fail(what, file, error);
}

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::try_acquire(const fs::path& file) {
    fs::create_directories(file.parent_path());
    // A file can be deleted while it is held, and whoever opens the name next would lock a fresh
    // one. The folder that holds it cannot be deleted while it holds anything: its lock is taken as
    // well. (Where the system cannot lock a folder, such as some network file systems, the file's
    // lock stands alone.)
    const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) fail("cannot open lock folder", file.parent_path(), errno);
    if (::flock(folder, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EAGAIN)) {
        ::close(folder);
        return nullptr;
    }
    // The name may change hands between the open and the lock (a holder ending removes nothing, but a
    // user may): the lock counts only when the name still leads to the locked file.
    for (int attempt = 0;; ++attempt) {
        // O_CLOEXEC: a tool started by the holder must not keep the lock alive after the holder died.
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int error = errno;
            ::close(folder);
            fail("cannot open lock file", file, error);
        }
        bool locked = false;
        try {
            // flock belongs to this open file: a second open in the same process conflicts as well.
            locked = lock_now(fd, "cannot lock file", file);
        } catch (...) {
            ::close(fd);
            ::close(folder);
            throw;
        }
        if (!locked) {
            ::close(fd);
            ::close(folder);
            return nullptr;
        }
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) == 0 && ::stat(file.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return std::unique_ptr<InstanceLock>(new InstanceLock(fd, folder));
        ::close(fd);
        if (attempt == 10) {
            ::close(folder);
            fail("cannot lock file", file, EAGAIN);
        }
    }
}

InstanceLock::~InstanceLock() {
    ::close(static_cast<int>(reinterpret_cast<std::intptr_t>(_handle)));
    if (_folder != -1) ::close(static_cast<int>(_folder));
}

}  // namespace orvanta::platform
