#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/instance_lock.hpp"

namespace orvanta::platform {

namespace fs = std::filesystem;

std::unique_ptr<InstanceLock> InstanceLock::try_acquire(const fs::path& file) {
    fs::create_directories(file.parent_path());
    // O_CLOEXEC: a tool started by the holder must not keep the lock alive after the holder died.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw fs::filesystem_error("cannot open lock file", file,
                                   std::error_code(errno, std::generic_category()));
    // flock belongs to this open file: a second open in the same process conflicts as well.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK || error == EAGAIN) return nullptr;
        throw fs::filesystem_error("cannot lock file", file, std::error_code(error, std::generic_category()));
    }
    return std::unique_ptr<InstanceLock>(
        new InstanceLock(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd))));
}

InstanceLock::~InstanceLock() {
    ::close(static_cast<int>(reinterpret_cast<std::intptr_t>(_handle)));
}

}  // namespace orvanta::platform
