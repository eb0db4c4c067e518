// The durable file writes on Windows: a new file written through one handle and flushed with
// FlushFileBuffers; MoveFileEx (behind std::filesystem::rename) needs no separate folder flush.
#include <windows.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "util/files.hpp"

namespace orvanta::files {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, DWORD code) {
    throw fs::filesystem_error(what, path, std::error_code(static_cast<int>(code), std::system_category()));
}

}  // namespace

void _write_new_durable(const fs::path& path, std::string_view bytes, bool /*owner_only*/) {
    // Files below the user's local data folder inherit that folder's access list, which already
    // limits them to the user (and the system); there is nothing more to narrow here.
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail("cannot open file for writing", path, GetLastError());
    std::size_t written = 0;
    while (written < bytes.size()) {
        const std::size_t chunk = bytes.size() - written;
        const DWORD wanted = chunk > 0x40000000u ? 0x40000000u : static_cast<DWORD>(chunk);
        DWORD done = 0;
        if (!WriteFile(file, bytes.data() + written, wanted, &done, nullptr) || done == 0) {
            const DWORD code = GetLastError();
            CloseHandle(file);
            fail("cannot write file", path, code ? code : ERROR_WRITE_FAULT);
        }
        written += done;
    }
    if (!FlushFileBuffers(file)) {
        const DWORD code = GetLastError();
        CloseHandle(file);
        fail("cannot flush file", path, code);
    }
    CloseHandle(file);
}

void _sync_folder(const fs::path&) noexcept {}

void _sync_file(const fs::path& path) {
    // FlushFileBuffers needs a handle with write access; sharing everything keeps a reader unharmed.
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail("cannot open file", path, GetLastError());
    if (!FlushFileBuffers(file)) {
        const DWORD code = GetLastError();
        CloseHandle(file);
        fail("cannot flush file", path, code);
    }
    CloseHandle(file);
}

void _replace_file(const fs::path& from, const fs::path& to) {
    // A reader, a virus scanner or an indexer holding the file open without FILE_SHARE_DELETE
    // blocks the replacement for a moment: tried again for up to five seconds.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return;
        const DWORD code = GetLastError();
        const bool held_open =
            code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED || code == ERROR_LOCK_VIOLATION;
        if (!held_open || std::chrono::steady_clock::now() >= give_up) fail("cannot replace file", to, code);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace orvanta::files
