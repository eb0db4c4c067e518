// One process at a time runs the jobs of a data folder: whoever holds the exclusive lock on its lock
// file. The system releases the lock when the process ends, however it ends (a kill included), so a
// crashed holder never blocks the next start. Deleting the lock file while it is held lets nobody
// else in: on Windows it cannot be deleted then, on POSIX its folder is locked as well.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

namespace orvanta::platform {

class InstanceLock {
  public:
    // Takes the lock on `file` (created when missing, folders included) without waiting; null when
    // another holder has it. Throws std::filesystem::filesystem_error when the file cannot be opened.
    // Started tools never inherit the lock.
    static std::unique_ptr<InstanceLock> try_acquire(const std::filesystem::path& file);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

  private:
    explicit InstanceLock(void* handle) : _handle(handle) {}
    InstanceLock(int fd, int folder)
        : _handle(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd))), _folder(folder) {}
    void* _handle;     // the open lock file (a file descriptor on POSIX, a HANDLE on Windows)
    int _folder = -1;  // POSIX: the locked folder of the lock file, or -1
};

}  // namespace orvanta::platform
