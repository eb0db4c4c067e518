// "--update-engine": fetches, verifies and installs the latest yt-dlp into the per-user tools folder,
// with the download's progress on stderr and the result as one JSON line.
#pragma once

#include "cli/commands.hpp"
#include "updater/engine_update.hpp"

namespace orvanta::cli {

// Runs EngineUpdater(options).update(). Prints {"ok": true, "updated": ..., "version": ...,
// "path": ..., "signature": "checked"|"unavailable"} and returns EXIT_DONE; a failure prints nothing
// on stdout, ends stderr with the error's kind and message and returns EXIT_FAILED.
int update_engine(Console& console, const EngineUpdateOptions& options = {});

}  // namespace orvanta::cli
