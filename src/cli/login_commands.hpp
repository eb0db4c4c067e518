// The YouTube login from the command line: "--youtube-login" waits in the login browser until the
// user is signed in, "--youtube-import FILE" takes a cookies.txt, "--youtube-logout" forgets it all.
#pragma once

#include <chrono>
#include <filesystem>

#include "cli/commands.hpp"
#include "engines/youtube_login.hpp"

namespace orvanta::cli {

inline constexpr std::chrono::minutes SIGN_IN_WAIT{15};
inline constexpr std::chrono::seconds SIGN_IN_POLL{2};

// Opens the sign-in page in the login browser, then saves the login as soon as the browser holds one
// (looking every `poll`), at the latest after `limit`; a closed browser or an interrupt ends the wait
// without a login. Prints the login's status as one JSON line (never a cookie) and returns EXIT_DONE;
// a failure prints nothing on stdout and returns EXIT_FAILED.
int youtube_login(Console& console, YouTubeLogin& login, std::chrono::milliseconds limit = SIGN_IN_WAIT,
                  std::chrono::milliseconds poll = SIGN_IN_POLL, bool headless = false);

}  // namespace orvanta::cli
