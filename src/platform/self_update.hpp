// What the update hand-over needs from the system: whether this run is an installed build
// that may replace itself, and this process's id. PowerShell itself is started with start_detached
// (platform/process.hpp).
#pragma once

namespace orvanta::platform {

// True only on Windows, for an installed build: its executable has the resource folders ("tools" or
// "assets") beside it, the same rule by which resource_root() tells an installed build from a
// development run. A development run (the executable in a build tree) and every run on another system
// are not.
bool is_installed_build();

// The id of the running process.
long current_process_id();

}  // namespace orvanta::platform
