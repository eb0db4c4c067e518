// Positioned writes on Windows: WriteFile with the offset in an OVERLAPPED record on a synchronous
// handle, SetFileInformationByHandle for the size, FlushFileBuffers.
#include <windows.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "platform/positioned_file.hpp"

namespace orvanta::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, DWORD code) {
    throw fs::filesystem_error(what, path, std::error_code(static_cast<int>(code), std::system_category()));
}

HANDLE handle_of(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

}  // namespace

std::unique_ptr<PositionedFile> PositionedFile::open(const fs::path& path) {
    // Others may read (a player previewing the file) and the folder may be removed around it; not
    // inheritable, so started tools never hold it open.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) fail("cannot open file for writing", path, GetLastError());
    return std::unique_ptr<PositionedFile>(new PositionedFile(path, reinterpret_cast<std::intptr_t>(handle)));
}

PositionedFile::~PositionedFile() {
    CloseHandle(handle_of(handle_));
}

void PositionedFile::write_at(std::uint64_t offset, std::string_view bytes) {
    while (!bytes.empty()) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xffffffffu);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 64u * 1024 * 1024));
        DWORD written = 0;
        if (!WriteFile(handle_of(handle_), bytes.data(), chunk, &written, &at))
            fail("cannot write file", path_, GetLastError());
        if (written == 0) fail("cannot write file", path_, ERROR_WRITE_FAULT);
        bytes.remove_prefix(written);
        offset += written;
    }
}

void PositionedFile::resize(std::uint64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFileInformationByHandle(handle_of(handle_), FileEndOfFileInfo, &end, sizeof end))
        fail("cannot resize file", path_, GetLastError());
}

void PositionedFile::sync() {
    if (!FlushFileBuffers(handle_of(handle_))) fail("cannot flush file", path_, GetLastError());
}

std::string boot_identity() {
    // The moment the system started, in steps of 10 s: the clock now less the time since the start
    // (which counts sleep and hibernation, when memory survives). A clock change near a step makes a
    // boot look new, which only costs the bytes written since the last flush.
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks;
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    const unsigned long long started = ticks.QuadPart - GetTickCount64() * 10000ULL;  // 100-ns units
    return "boot-" + std::to_string(started / 100000000ULL);
}

}  // namespace orvanta::platform
