// The PowerShell installer script that swaps the installation folder after the program has ended:
// quoting, the exact script text, and the names it derives.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvanta {

// The value's text with every "'" doubled, between two "'".
std::string _powershell_literal(std::string_view value);

// Inputs of build_update_script. Each path is made absolute with links resolved first.
struct UpdateScriptInputs {
    long process_id = 0;
    std::filesystem::path install_dir;
    std::filesystem::path archive;
    std::filesystem::path update_root;
};

// The script text (CR LF line ends, a line break after the last "}"), with a fresh token.
std::string build_update_script(const UpdateScriptInputs& inputs);
// The same with a given token (the first 10 hex digits of a random UUID in build_update_script).
std::string _build_update_script(const UpdateScriptInputs& inputs, std::string_view token);

// The texts the script names, as they appear (before quoting).
struct UpdateScriptPaths {
    std::string install_dir;
    std::string archive;
    std::string stage;     // parent of install_dir / ("." + name of install_dir + "-stage-" + token)
    std::string backup;    // parent of install_dir / ("." + name of install_dir + "-backup-" + token)
    std::string log_file;  // update_root / "update.log"
};
// The names derived for a token from inputs that are already absolute and resolved.
UpdateScriptPaths _update_script_paths(const UpdateScriptInputs& resolved, std::string_view token);
// The script for those texts.
std::string _update_script_text(long process_id, const UpdateScriptPaths& paths);

}  // namespace orvanta
