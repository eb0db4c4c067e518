// One process at a time runs the jobs of a data folder: whoever holds the exclusive lock on its lock
// file. The system releases the lock when the process ends, however it ends (a kill included), so a
// crashed holder never blocks the next start.
#pragma once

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
    void* _handle;  // the open lock file (a file descriptor on POSIX, a HANDLE on Windows)
};

}  // namespace orvanta::platform
