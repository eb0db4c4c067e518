#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/console.hpp"
#include "platform/win32_text.hpp"

namespace orvanta::platform {

namespace {

bool attached_console = false;

// A standard handle the parent gave us (a file or a pipe of a redirection) is kept as it is.
bool redirected(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

std::mutex close_handler_lock;
std::function<void()> close_handler;

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) return FALSE;
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> guard(close_handler_lock);
        handler = close_handler;
    }
    if (!handler) return FALSE;
    try {
        handler();
    } catch (...) {
        // The process ends anyway; nothing can be reported any more.
    }
    return TRUE;
}

// write_stdout/write_stderr write through GetStdHandle, so the handle is what matters; the C stream is
// rebound too for anything printed through it.
void bind_to_console(DWORD which, FILE* stream) {
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) SetStdHandle(which, console);
    FILE* ignored = nullptr;
    freopen_s(&ignored, "CONOUT$", "w", stream);
}

}  // namespace

void attach_parent_console() {
    if (GetConsoleWindow() != nullptr) return;  // a console program, or already attached
    const bool out = redirected(STD_OUTPUT_HANDLE);
    const bool err = redirected(STD_ERROR_HANDLE);
    if (out && err) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;  // started from Explorer: no console to borrow
    attached_console = true;
    if (!out) bind_to_console(STD_OUTPUT_HANDLE, stdout);
    if (!err) bind_to_console(STD_ERROR_HANDLE, stderr);
}

void release_console() {
    if (!attached_console) return;
    attached_console = false;
    FreeConsole();
}

void set_console_close_handler(std::function<void()> handler) {
    {
        std::lock_guard<std::mutex> guard(close_handler_lock);
        close_handler = std::move(handler);
    }
    static std::once_flag registered;
    std::call_once(registered, [] { SetConsoleCtrlHandler(on_console_event, TRUE); });
}

namespace {

std::atomic<int> interrupts{0};

BOOL WINAPI on_interrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    interrupts.fetch_add(1);
    return TRUE;
}

}  // namespace

void catch_interrupts() {
    static std::once_flag registered;
    std::call_once(registered, [] { SetConsoleCtrlHandler(on_interrupt, TRUE); });
}

int interrupt_count() {
    return interrupts.load();
}

bool stderr_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void configure_console_output() {
    // Failure leaves the console's code page as it was.
    SetConsoleOutputCP(CP_UTF8);
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) out.push_back(win32::narrow(wide[i]));
    LocalFree(wide);
    return out;
}

namespace {

void write_all(DWORD which, std::string_view bytes) {
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk = bytes.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(bytes.size());
        if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) return;
        bytes.remove_prefix(written);
    }
}

}  // namespace

void write_stdout(std::string_view bytes) {
    write_all(STD_OUTPUT_HANDLE, bytes);
}
void write_stderr(std::string_view bytes) {
    write_all(STD_ERROR_HANDLE, bytes);
}

}  // namespace orvanta::platform
