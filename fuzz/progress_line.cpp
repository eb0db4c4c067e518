// The downloader's output lines as the job runner reads them, and the command line's progress line
// drawn from what they gave. Input: the lines.
#include <algorithm>
#include <cstdint>

#include "cli/progress.hpp"
#include "fuzz_support.hpp"
#include "jobs/download_manager.hpp"
#include "jobs/job_steps.hpp"

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const std::string_view line : fuzz::lines(fuzz::bytes(data, size))) {
        const ProgressInfo info = _progress_line(line);
        if (!info.percent) continue;
        // The record the runner makes of a progress line.
        const Json job = {{"state", "running"},
                          {"phase", "下载中"},
                          {"progress", std::clamp(*info.percent * 0.94, 2.0, 94.0)},
                          {"speed", info.speed},
                          {"eta", info.eta ? Json(*info.eta) : Json(nullptr)}};
        cli::progress_text(job);
    }
    return 0;
}
