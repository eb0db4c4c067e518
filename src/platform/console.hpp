// Console streams and command-line arguments as UTF-8.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::platform {

// Switches standard output and standard error to UTF-8 where the system needs it (Windows consoles);
// a stream that cannot be switched keeps its encoding, silently.
void configure_console_output();

// The Windows program is a GUI program, so that a double click opens no console beside the window.
// Started from a terminal for a command-line mode, it borrows that terminal: attach_parent_console
// attaches to the parent's console and binds the standard streams that are not redirected to it;
// release_console lets go of it again before the window opens (closing that terminal must not end
// the window). Nothing to do on other systems, where a program always has its terminal's streams.
void attach_parent_console();
void release_console();

// Called when the console the process is attached to is closed, or the user logs off or the system
// shuts down (Windows console control events). The handler runs on a thread of its own and should
// bring the jobs to an orderly stop; the system ends the process a few seconds after it returns.
// One handler per process; later calls replace it. Nothing is registered on other systems.
void set_console_close_handler(std::function<void()> handler);

// Catches the user's interrupt from now on (Ctrl-C: SIGINT and SIGTERM; CTRL_C_EVENT and
// CTRL_BREAK_EVENT on Windows) instead of dying at once; interrupt_count() says how many came. Media
// tools run in process groups of their own and never see the terminal's interrupt.
void catch_interrupts();
int interrupt_count();

// Whether standard error is a terminal (a console on Windows), not a file or a pipe.
bool stderr_is_terminal();

// The process arguments as UTF-8 (on Windows read from the wide command line, not the ANSI argv).
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Writes bytes unchanged (no newline translation of the content, no code-page conversion).
void write_stdout(std::string_view bytes);
void write_stderr(std::string_view bytes);

}  // namespace orvanta::platform
