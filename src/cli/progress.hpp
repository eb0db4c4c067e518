// The progress of a command-line download on standard error: one line redrawn in place on a
// terminal, and for logs (a file or a pipe) one plain line per phase change and per whole 10 %.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace orvanta::cli {

// "[#########...........]  45.0%  12.3 MiB / 27.4 MiB  1.5 MiB/s  剩余 00:10  下载视频": the bar, the
// percent, then what the job knows of sizes, speed and time left, then its phase.
std::string progress_text(const Json& job);

// "1.5 MiB", "820 KiB", "12 B".
std::string size_text(double bytes);

class ProgressView {
  public:
    using Clock = std::chrono::steady_clock;
    ProgressView(bool terminal, std::function<void(std::string_view)> write);

    // Shows the job's progress when it is due: on a terminal at most five redraws a second (a
    // change of phase at once), otherwise when the phase or the whole ten percent changed.
    void show(const Json& job, Clock::time_point now = Clock::now());
    // Ends the redrawn line, so that what follows starts on a line of its own.
    void finish();

  private:
    bool _terminal;
    std::function<void(std::string_view)> _write;
    Clock::time_point _last_draw{};
    std::size_t _drawn_width = 0;  // columns of the line on screen (terminal form)
    std::string _phase;
    int _tenths = -1;  // whole ten percent last reported (plain form)
    bool _shown = false;
};

}  // namespace orvanta::cli
