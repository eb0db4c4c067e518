// Small file helpers: whole-file reads and the atomic, durable replace used for every file the program
// rewrites.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta::files {

// The whole file as bytes; nullopt when it is no regular file or cannot be opened or read.
std::optional<std::string> read(const std::filesystem::path& path);

// A fresh temporary name beside `path`: its stem, a random part and ".tmp" ("settings.json" ->
// "settings.3f09c1d2a7b4.tmp"). Every writer gets its own, so two processes saving the same file at
// once never write into one temporary file.
std::filesystem::path temporary_sibling(const std::filesystem::path& path);

// Writes the bytes into a temporary sibling, flushes them to the disk, renames the sibling over `path`
// and flushes the folder, so that after a power loss `path` holds either the old or the new bytes.
// Parent folders are created. `owner_only` creates the file readable by its owner alone from the
// first byte on (POSIX mode 0600; on Windows the per-user folder's access list already does that).
// Throws std::filesystem::filesystem_error; on failure `path` keeps its old content.
void write_atomic(const std::filesystem::path& path, std::string_view bytes, bool owner_only = false);

// As write_atomic, but left to the system's cache: readers and a process that dies see the old or the
// new bytes, never a mix; after a power loss the file may be empty. For records rewritten several times
// a second, whose loss costs only a redo.
void replace_quickly(const std::filesystem::path& path, std::string_view bytes);

// Writes bytes to `path` directly (truncating). Throws std::filesystem::filesystem_error.
void write(const std::filesystem::path& path, std::string_view bytes);

// Flushes a file's data to the disk (a copy made with std::filesystem::copy_file, say). Throws
// std::filesystem::filesystem_error.
void flush_file(const std::filesystem::path& path);
// Flushes a folder's entries (a file created or renamed in it) to the disk where the system needs that.
void flush_folder(const std::filesystem::path& folder) noexcept;

// Moves a file (or a folder squatting on its name) that could not be read out of the way, as
// "<name>.damaged-<local time>", so that the next save does not destroy what may still be recovered.
// One copy is kept per file: an older one is removed. Returns the copy's path; nullopt when there was
// nothing worth keeping (no such entry, or an empty file) or the move failed.
std::optional<std::filesystem::path> set_aside_damaged(const std::filesystem::path& path);

// What differs per system (files_posix.cpp, files_win32.cpp) --------------------------------------

// Creates `path` (it must not exist yet), writes the bytes and flushes them to the disk.
void _write_new_durable(const std::filesystem::path& path, std::string_view bytes, bool owner_only);
// Flushes a folder's entries (a rename inside it) to the disk where the system needs that.
void _sync_folder(const std::filesystem::path& folder) noexcept;
// Flushes an existing file's data to the disk.
void _sync_file(const std::filesystem::path& path);
// Puts `from` in the place of `to`, replacing it in one step. On Windows a reader that has `to` open
// (another program reading a cookie file, say) makes the replacement fail for as long as it reads:
// it is tried again for up to a second before the error is raised.
void _replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace orvanta::files
