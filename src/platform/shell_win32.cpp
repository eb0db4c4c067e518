/*
 * Opens folders and files through ShellExecuteW, turning a refusal into an AppError with a
 * translated message, and names the calling thread through a function looked up at run time.
 */
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include "platform/shell.hpp"
#include "platform/win32_text.hpp"
#include "util/errors.hpp"
#include "util/translate.hpp"

namespace orvanta::platform {

void open_folder(const std::filesystem::path& folder) {
    // The returned HINSTANCE is really a status number: above 32 means success, anything else is
    // an error code. A missing path gives 2, and that 2 is put into the message.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", folder.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32)
        throw AppError(text::arg(text::translate("Platform", "无法打开文件夹（系统错误 %1）。"),
                                 std::to_string(static_cast<long long>(result))));
}

void open_file(const std::filesystem::path& file) {
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", file.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32)
        throw AppError(text::arg(text::translate("Platform", "无法打开文件（系统错误 %1）。"),
                                 std::to_string(static_cast<long long>(result))));
}

void set_current_thread_name(const std::string& name) {
    // SetThreadDescription exists from Windows 10 1607 on; look it up so older systems still start.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    // kernel32.dll is already loaded in the process, and GetModuleHandleW adds no reference, so
    // there is nothing to free.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return;
    auto set_description = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    // Without the function the thread just stays unnamed.
    if (set_description) set_description(GetCurrentThread(), win32::widen(name).c_str());
}

}  // namespace orvanta::platform
