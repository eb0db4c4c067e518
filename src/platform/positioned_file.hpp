// A file that several threads write at once, each at its own offsets: the parts of a download that
// arrive over several connections land in place in the one target file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace orvanta::platform {

class PositionedFile {
  public:
    // Opens `path` for writing, creating it when missing and keeping what it holds. Throws
    // std::filesystem::filesystem_error with the system's reason.
    static std::unique_ptr<PositionedFile> open(const std::filesystem::path& path);
    ~PositionedFile();
    PositionedFile(const PositionedFile&) = delete;
    PositionedFile& operator=(const PositionedFile&) = delete;

    // Writes every byte at `offset` (past the end the file grows). Safe to call from several threads
    // for different offsets. Throws std::filesystem::filesystem_error (a full disk reads as one).
    void write_at(std::uint64_t offset, std::string_view bytes);
    // Cuts the file to `size` bytes (or lengthens it with zeros).
    void resize(std::uint64_t size);
    // Flushes what was written to the disk, so that a record naming those bytes can be trusted after
    // a power loss too.
    void sync();

  private:
    PositionedFile(std::filesystem::path path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
    std::filesystem::path path_;
    std::intptr_t handle_;  // a file descriptor on POSIX, a HANDLE on Windows
};

// The running system's boot, the same in every process until the system starts anew; empty where
// the system does not tell. Bytes a process wrote since then are safe in the system's cache even when
// the process died before they reached the disk; only a new boot can have lost them.
std::string boot_identity();

}  // namespace orvanta::platform
