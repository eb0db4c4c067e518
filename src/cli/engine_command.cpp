// The engine update from the command line: the updater's progress drawn like a download's, then the
// installed engine as one JSON line.
#include "cli/engine_command.hpp"

#include <exception>

#include "cli/progress.hpp"
#include "config/identity.hpp"
#include "util/errors.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta::cli {

// Each updater callback is turned into a small job-like record, so ProgressView draws it as it
// draws a download. JSON reaches console.out only once an installed engine is known; a
// std::exception from any step ends as text on console.err and EXIT_FAILED.
int update_engine(Console& console, const EngineUpdateOptions& options) {
    ProgressView view(console.err_is_terminal, console.err);
    try {
        const EngineUpdater updater(options);
        const std::optional<EngineInstall> fresh = updater.update([&](std::int64_t done, std::int64_t total) {
            Json step = Json::object();
            // Without a positive total the percentage stays 0 and no division happens; 512 of 2048
            // bytes gives 25.0.
            step["progress"] =
                total > 0 ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 0.0;
            step["downloaded"] = done;
            step["total"] = total;
            // Kept untranslated here, because progress_text translates the phase when it draws the
            // line.
            step["phase"] = ORV_TRANSLATE_NOOP("JobPhase", "下载 yt-dlp");
            view.show(step);
        });
        view.finish();
        const std::optional<EngineInstall> current = fresh ? fresh : updater.installed();
        if (!current)
            throw AppError(
                text::translate("Downloader", "yt-dlp 的安装记录与文件不符，请重新运行 --update-engine。"));
        console.out(json::dump_line(to_json(EngineUpdateReport{fresh.has_value(), *current})) + "\n");
        return EXIT_DONE;
    } catch (const std::exception& error) {
        // Harmless after the finish() above: _shown is already false, so no second line break is
        // written.
        view.finish();
        console.err(std::string(APP_NAME) + " --update-engine failed:\n" + error_kind(error) + ": " +
                    text::sanitize(error.what()) + "\n");
        return EXIT_FAILED;
    }
}

}  // namespace orvanta::cli
