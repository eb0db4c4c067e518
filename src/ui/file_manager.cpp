// Opening folders: the Windows shell reports its own failures; elsewhere xdg-open runs detached (a
// file manager it starts must outlive us), and its exit status comes back through a file.
#include "ui/file_manager.hpp"

#include <QDir>
#include <QProcess>
#include <QString>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "config/paths.hpp"
#include "platform/process.hpp"
#include "platform/shell.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"
#include "util/token.hpp"
#include "util/translate.hpp"

namespace orvanta::ui {

namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
// How long xdg-open gets to refuse. A desktop that can open folders answers at once (or keeps
// xdg-open running while its file manager is open, which counts as success).
constexpr auto OPENER_ANSWER = std::chrono::seconds(4);

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// `nothing_opens`: the message when no program opens it, %1 the path and %2 the opener's answer.
void open_with_xdg(const fs::path& folder, const std::string& nothing_opens) {
    const fs::path report_dir = paths().runtime_root / "open-folder";
    fs::create_directories(report_dir);
    const std::string stem = text::from_path(report_dir / new_token());
    const std::string status_file = stem + ".status";
    const std::string error_file = stem + ".err";
    platform::ProcessOptions options;
    options.argv = {"sh",
                    "-c",
                    "xdg-open \"$1\" 2>\"$2\"; echo $? >\"$3.tmp\" && mv \"$3.tmp\" \"$3\"",
                    "sh",
                    text::from_path(folder),
                    error_file,
                    status_file};
    options.output = platform::OutputMode::Discard;
    platform::start_detached(options);

    const auto deadline = std::chrono::steady_clock::now() + OPENER_ANSWER;
    std::error_code ignored;
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(status_file, ignored)) {
            const std::string status = text::trim(read_text(status_file));
            const std::string error = text::trim(read_text(error_file));
            fs::remove(status_file, ignored);
            fs::remove(error_file, ignored);
            if (status == "0") return;
            std::string technical = text::arg(text::translate("Notices", "xdg-open 退出码 %1"), status);
            if (!error.empty()) technical = text::arg(text::translate("Notices", "%1：%2"), technical, error);
            throw AppError(text::arg(nothing_opens, text::from_path(folder), technical));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Still running: a file manager was started and has not returned yet.
}
#endif

}  // namespace

void open_in_file_manager(const fs::path& folder) {
#ifdef _WIN32
    platform::open_folder(folder);
#else
    open_with_xdg(folder, text::translate("Notices", "没有可以打开文件夹的程序，请手动打开：%1（%2）"));
#endif
}

void reveal_in_file_manager(const fs::path& file) {
#ifdef _WIN32
    const QString native = QDir::toNativeSeparators(QString::fromStdString(text::from_path(file)));
    if (QProcess::startDetached(QStringLiteral("explorer.exe"), {QStringLiteral("/select,"), native})) return;
#endif
    // The freedesktop file managers select a file only through their D-Bus interface, which this
    // build does not use: the folder opens instead.
    open_in_file_manager(file.parent_path());
}

void open_with_default_program(const fs::path& file) {
#ifdef _WIN32
    platform::open_file(file);
#else
    open_with_xdg(file, text::translate("Notices", "没有可以打开这个文件的程序，请手动打开：%1（%2）"));
#endif
}

}  // namespace orvanta::ui
