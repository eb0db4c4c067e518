#include <windows.h>

#include <system_error>

#include "platform/instance_lock.hpp"

namespace orvanta::platform {

namespace fs = std::filesystem;

std::unique_ptr<InstanceLock> InstanceLock::try_acquire(const fs::path& file) {
    fs::create_directories(file.parent_path());
    // Not inheritable (no security attributes): started tools never hold the lock. No
    // FILE_SHARE_DELETE: while it is open nobody can delete or replace the file, so a second process
    // always meets the locked file itself and never a fresh one under the same name.
    HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw fs::filesystem_error("cannot open lock file", file,
                                   std::error_code(static_cast<int>(GetLastError()), std::system_category()));
    OVERLAPPED at{};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return nullptr;
        throw fs::filesystem_error("cannot lock file", file,
                                   std::error_code(static_cast<int>(error), std::system_category()));
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(handle));
}

InstanceLock::~InstanceLock() {
    CloseHandle(static_cast<HANDLE>(_handle));
}

}  // namespace orvanta::platform
