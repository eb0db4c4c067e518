// Per-user folders and the running executable.
#pragma once

#include <filesystem>
#include <string>

namespace orvanta::platform {

// The user's home folder (Windows: USERPROFILE, else HOMEDRIVE+HOMEPATH; POSIX: HOME, else the passwd entry).
std::filesystem::path home_folder();

// The per-user local application data folder. Windows: LOCALAPPDATA, else home\AppData\Local.
// POSIX: LOCALAPPDATA when set (tests use it), else XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path local_data_folder();

// The running executable, absolute and with links resolved; empty when it cannot be found.
std::filesystem::path executable_path();

}  // namespace orvanta::platform

namespace orvanta::platform {

// The file name of an executable: "name.exe" on Windows, "name" elsewhere.
inline std::string executable_name(const std::string& stem) {
#ifdef _WIN32
    return stem + ".exe";
#else
    return stem;
#endif
}

}  // namespace orvanta::platform
