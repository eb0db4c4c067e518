// Console streams and command-line arguments as UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvanta::platform {

// Switches standard output and standard error to UTF-8 where the system needs it (Windows consoles);
// a stream that cannot be switched keeps its encoding, silently.
void configure_console_output();

// The process arguments as UTF-8 (on Windows read from the wide command line, not the ANSI argv).
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Writes bytes unchanged (no newline translation of the content, no code-page conversion).
void write_stdout(std::string_view bytes);
void write_stderr(std::string_view bytes);

}  // namespace orvanta::platform
