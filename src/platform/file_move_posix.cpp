#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/file_move.hpp"

namespace orvanta::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& from, const fs::path& to, int error) {
    throw fs::filesystem_error("cannot move file", from, to, std::error_code(error, std::generic_category()));
}

// The file system cannot do this kind of operation at all (as opposed to refusing this one).
bool unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP || error == EPERM;
}

}  // namespace

MoveResult move_no_replace(const fs::path& from, const fs::path& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return MoveResult::Moved;
    if (errno == EEXIST) return MoveResult::NameTaken;
    if (errno == EXDEV) return MoveResult::OtherVolume;
    if (!unsupported(errno)) fail(from, to, errno);
#endif
    // Without the flag (older kernels, some network file systems): a hard link takes the name only
    // if it is free.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return MoveResult::Moved;
    }
    if (errno == EEXIST) return MoveResult::NameTaken;
    if (errno == EXDEV) return MoveResult::OtherVolume;
    if (!unsupported(errno)) fail(from, to, errno);
    // No hard links either (FAT drives): claim the name with an exclusive create, then rename over
    // that claim of our own.
    const int claim = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (claim < 0) {
        if (errno == EEXIST) return MoveResult::NameTaken;
        fail(from, to, errno);
    }
    ::close(claim);
    if (::rename(from.c_str(), to.c_str()) == 0) return MoveResult::Moved;
    const int error = errno;
    ::unlink(to.c_str());
    if (error == EXDEV) return MoveResult::OtherVolume;
    fail(from, to, error);
}

}  // namespace orvanta::platform
