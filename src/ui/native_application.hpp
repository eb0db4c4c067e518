// The desktop application: owns the four services and the main window, runs slow work on background
// threads and applies the results on the UI thread.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "config/settings_store.hpp"
#include "engines/clipboard_links.hpp"
#include "engines/collection_links.hpp"
#include "engines/parser_service.hpp"
#include "jobs/download_manager.hpp"
#include "ui/widgets.hpp"
#include "updater/engine_update.hpp"
#include "updater/update_service.hpp"
#include "util/json.hpp"

class QCheckBox;
class QComboBox;
class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QSpinBox;
class QObject;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace orvanta::ui {

// The services the window works with, built once in this order and shared with the background
// tasks that use them, so that a task still running never outlives them.
struct Services {
    SettingsStore settings;
    ParserService parser{settings};
    DownloadManager jobs{settings, parser};
    UpdateService updater;
};

// Whether the application still accepts results of background work, and where they are posted.
struct TaskGate {
    std::atomic<bool> alive{true};
    std::mutex lock;              // held while posting, so closing never races a post
    QObject* receiver = nullptr;  // guarded by `lock`
};

// Schedules `call` on the UI thread while the gate is open; dropped otherwise. Safe from any thread.
void post_to_ui(const std::shared_ptr<TaskGate>& gate, std::function<void()> call);

class NativeApplication {
  public:
    using Failure = std::function<void(std::exception_ptr)>;

    explicit NativeApplication(bool smoke_test = false, bool batch_smoke_test = false,
                               bool update_smoke_test = false);
    ~NativeApplication();
    NativeApplication(const NativeApplication&) = delete;
    NativeApplication& operator=(const NativeApplication&) = delete;

    // Runs the event loop until the main window is gone.
    int run();
    // Pauses the jobs and destroys the window; later calls do nothing.
    void close();
    // close() for event handlers and timers: an error is logged, never thrown into the event loop.
    void _close_from_event();
    bool alive() const { return gate_->alive.load(); }

    // Runs `work` on a thread of its own and hands what it returns to `success` on the UI thread, or
    // its error to `failure` (the error display when none is given).
    template <class Work, class Result = std::decay_t<std::invoke_result_t<Work&>>>
    void _async(Work work, std::type_identity_t<std::function<void(const Result&)>> success = {},
                Failure failure = {}) {
        _run_async(
            [work = std::move(work), success = std::move(success)]() mutable -> std::function<void()> {
                auto value = std::make_shared<const Result>(work());
                if (!success) return {};
                return [success = std::move(success), value = std::move(value)] { success(*value); };
            },
            std::move(failure));
    }
    // The thread of _async: `work` gives the call to make on the UI thread (none: nothing to make).
    void _run_async(std::function<std::function<void()>()> work, Failure failure);
    void _set_busy(bool value);
    // `more`: the technical text behind the detail (a tool's output), offered as "详情" on the bar.
    void _set_notice(std::string_view kind, const std::string& title, const std::string& detail = "",
                     const std::string& more = "");
    void _show_error(const std::exception& error);
    void _show_error(std::exception_ptr error);
    void _health_ready(const HealthRecord& payload);
    // The whole health report in a window of its own, with a button that copies it and one that
    // updates the downloader.
    void _health_report_dialog();
    // Fetches, verifies and installs the latest downloader, with its progress in the health block and
    // `status` (when given); checks the tools again afterwards.
    void _update_engine(QLabel* status = nullptr);
    // At start, at most once a week (when the setting allows): is there a newer downloader?
    void _check_engine_at_start();

    void switch_platform(const std::string& key);
    void _paste();
    void _parse();
    // Parses a single video's link (or share text) on its platform's tab.
    void _parse_video(const std::string& input);
    // What another start of the program asks for: the window to the front, or a link shown and parsed.
    void _bring_to_front();
    void _open_link(const std::string& link);
    void _parsed_ready(const std::string& key, const ParseResult& payload);
    const StreamOption* _selected_video() const;
    void _sync_audio();
    // The result card's "附加内容" row (extras_row.cpp): its menus, filled for each parse from the
    // platform's remembered choice, and the choice it makes; each change is remembered again.
    void _build_extras_menus();
    void _fill_extras();
    DownloadExtras _chosen_extras() const;
    void _extras_changed();
    void _update_extras_note();
    // The sound alone, chosen as the last entries of the video list; none otherwise.
    AudioOnly _selected_audio_only() const;
    void _danmaku_dialog();
    void _start_download();
    // The list behind the shown video ("整个列表"): its parts, its 合集 or the playlist its link named.
    void _open_list();
    void _refresh_jobs(bool schedule = false);
    void _job_action(const std::string& action);
    void _choose_folder();
    void _open_download_folder();

    // The result card after a download was queued shows only the video; expanding brings the
    // choices back.
    void _set_result_compact(bool compact);
    // The cover picture of the shown result, from the session's cache or fetched in the background.
    void _show_thumbnail();
    // Detail line, row tooltips and job buttons for the selected job.
    void _update_job_detail();
    void _update_job_buttons();
    // Applies and stores the speed field's limit (off the UI thread: it writes the settings).
    void _set_speed_limit();
    // The tray icon with its menu (show, pause all, resume all, quit); false where the desktop has no
    // tray.
    bool _ensure_tray();
    bool _jobs_active();
    // The close box: with jobs running, the window goes into the tray or the program pauses them and
    // ends, as asked once and remembered.
    void _close_box();
    void _ask_close();
    void _hide_to_tray();
    // Every job of every platform, with one notice for all.
    void _pause_all();
    void _resume_all();
    // The link row's "监听剪贴板" switch, and what a copy does while it is on.
    void _set_watch_clipboard(bool enabled);
    void _clipboard_changed();
    // Double-click on a row: a finished job shows its file in the file manager.
    void _job_activated(QTreeWidgetItem* item);
    // Notices for jobs that finished or failed since the last refresh (and a desktop notification
    // while the window is not active).
    void _announce_job_changes(const std::vector<JobRecord>& jobs);
    // Queues a download that passed the questions before it (the same video twice).
    void _queue_download(const DownloadRequest& request);
    // Asks the 移除 question when a job holds downloaded data, then removes it.
    void _remove_job(const std::string& id, const JobRecord& job);
    // The job list shows every platform's jobs, or the current platform's and what runs elsewhere.
    void _set_show_all_jobs(bool all);
    // A themed question (window title, question, note, the two answers): `on_yes` runs after the
    // first answer, `on_no` after the second one, Escape or the close box. The second is the default.
    QDialog* _ask(const QString& window_title, const QString& question, const QString& note,
                  const QString& yes_text, const QString& no_text, std::function<void()> on_yes,
                  std::function<void()> on_no = {});
    void _notify_desktop(const QString& title, const QString& text);

    // Dialog entry points.
    void _open_platform_dialog();
    void _bilibili_dialog();
    void _proxy_dialog();
    void _douyin_dialog();
    void _youtube_login_dialog();
    // "YouTube 登录" or "YouTube 已登录" on the YouTube tab's header button.
    void _show_youtube_login_state();
    void _batch_dialog();
    // Reads a list link into a checkbox list and queues the chosen entries.
    void _collection_dialog(const CollectionLink& link);
    void _check_updates(bool manual);
    void _update_dialog(const UpdateManifest& manifest);
    // The header's "设置" (general_dialog.cpp): the file-name template with a preview, the language.
    void _settings_dialog();
    // The paths the template gives for a single video and for the seventh entry of a collection,
    // from the video shown (or an example), as the preview lists them; InputError for a refused one.
    QString _name_template_preview(const std::string& name_template);

    // Building blocks for dialogs.
    QPushButton* _button(QWidget* parent, const QString& text, std::function<void()> command,
                         bool primary = false, int width = 0);
    std::pair<QDialog*, QFrame*> _modal(const QString& title, std::string_view size = "460x430");

    // Asks for a folder (title, start folder); empty when cancelled. Replaceable for tests.
    std::function<QString(const QString&, const QString&)> folder_picker;
    // Asks for a file to open (title); empty when cancelled. Replaceable for tests.
    std::function<QString(const QString&)> file_picker;
    // The downloader's updater; tests point it at their fake release host.
    std::function<EngineUpdater()> engine_updater = [] { return EngineUpdater(); };
    // Asks a yes/no question (owner, title, text); true for yes. Replaceable for tests.
    std::function<bool(QWidget*, const QString&, const QString&)> confirm = ask_yes_no;
    // Shows a path in the file manager (select: the file selected, else the folder); failures come
    // back as the error notice. Replaceable for tests.
    std::function<void(const std::filesystem::path&, bool select)> show_in_file_manager;
    // Opens a finished file with the desktop's program for it; failures come back as the error
    // notice. Replaceable for tests.
    std::function<void(const std::filesystem::path&)> open_file;
    // A desktop notification (title, text) for when the window is not active. Replaceable for tests.
    std::function<void(const QString&, const QString&)> desktop_notifier;

    // Hands a call to the UI thread from any thread; dropped once the application is closing. Safe
    // to keep in background work that outlives the window.
    std::function<void(std::function<void()>)> poster() const;
    // Runs `action` on the UI thread after the delay unless the application is closing by then.
    void _after(int milliseconds, std::function<void()> action);
    // Runs `action` on the UI thread once the main window has painted itself for the first time.
    void _after_first_paint(std::function<void()> action);

    std::shared_ptr<Services> services;
    SettingsStore& settings;
    ParserService& parser;
    DownloadManager& jobs;
    UpdateService& updater;

    std::string platform = "bilibili";
    std::optional<ParseResult> parsed;        // none when no result is shown
    std::optional<CollectionLink> list_link;  // the list the parsed link also names ("list=")
    bool busy = false;
    std::vector<std::pair<std::string, JobRecord>> job_rows;
    std::vector<StreamOption> video_items;
    std::vector<StreamOption> audio_items;
    std::optional<HealthRecord> health;  // the last tool health record; none until the check has answered
    std::string login_key;
    bool engine_updating = false;  // an update of the downloader runs
    std::string engine_newer;      // a newer downloader the check at start found ("" when none)
    QPixmap qr_image;              // the QR code the login dialog shows
    QPointer<QDialog> update_window;
    QPointer<QPlainTextEdit> health_report_view;  // the open report, kept up to date with the checks
    QPointer<QWidget> root;
    bool result_compact = false;
    std::map<std::string, QImage> thumbnails;         // cover pictures of this session by address
    std::map<std::string, JobState> job_states_seen;  // job id → state at the last refresh
    bool jobs_seen = false;                           // the first refresh has set the baseline
    std::string announced_job;                        // the job whose queuing the notice bar announces

    // Widgets of the main window, owned by it.
    std::map<std::string, QPushButton*> nav_buttons;
    QLabel* health_dot = nullptr;
    QLabel* health_title = nullptr;
    QLabel* health_detail = nullptr;
    QLabel* kicker = nullptr;
    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;
    QPushButton* update_button = nullptr;
    QPushButton* platform_action = nullptr;
    QPushButton* settings_action = nullptr;
    QPushButton* youtube_login_button = nullptr;  // on the YouTube tab only
    QPushButton* open_folder = nullptr;
    QLabel* path_label = nullptr;
    QLabel* input_label = nullptr;
    QLineEdit* url_entry = nullptr;
    QPushButton* paste_button = nullptr;
    QPushButton* parse_button = nullptr;
    QPushButton* batch_button = nullptr;
    QLabel* input_hint = nullptr;
    QFrame* notice = nullptr;
    QLabel* notice_dot = nullptr;
    QLabel* notice_title = nullptr;
    QLabel* notice_detail = nullptr;
    QLabel* notice_more = nullptr;  // "详情": the technical text as its tooltip, when there is one
    QFrame* result = nullptr;
    QLabel* video_source = nullptr;
    QLabel* video_title = nullptr;
    QLabel* video_meta = nullptr;
    QComboBox* video_combo = nullptr;
    QLabel* audio_label = nullptr;
    QComboBox* audio_combo = nullptr;
    QFrame* extras_block = nullptr;
    QPushButton* subtitles_button = nullptr;
    QPushButton* danmaku_button = nullptr;
    QPushButton* info_button = nullptr;
    QMenu* subtitles_menu = nullptr;  // each button's choices, shown under it when clicked
    QMenu* danmaku_menu = nullptr;
    QMenu* info_menu = nullptr;
    QLabel* extras_note = nullptr;
    // The subtitle languages the shown video offers, in the order of the menu's first actions.
    std::vector<SubtitleLanguage> subtitle_choices;
    QFrame* container_block = nullptr;
    QLabel* container_label = nullptr;
    QComboBox* container_combo = nullptr;
    QPushButton* download_button = nullptr;
    QPushButton* list_button = nullptr;  // "整个列表": the list the shown video belongs to
    QTreeWidget* jobs_tree = nullptr;
    QLabel* thumbnail = nullptr;                      // cover picture of the result card
    QFrame* choices = nullptr;                        // quality choices of the result card
    QFrame* result_strip = nullptr;                   // the compact result card's one line
    QLabel* strip_title = nullptr;                    // video title in that line
    QPushButton* result_toggle = nullptr;             // expands the compact result card
    QLabel* job_detail = nullptr;                     // one line about the selected job, under the list
    std::map<std::string, QPushButton*> job_buttons;  // job action → its button
    QSpinBox* speed_field = nullptr;                  // the speed limit, KiB/s (0: none)
    QLabel* jobs_heading = nullptr;          // "下载任务  /  当前列表" or "…  /  全部任务"
    QPushButton* all_jobs_toggle = nullptr;  // switches between the two lists
    QLabel* jobs_empty = nullptr;            // the hint over an empty list
    bool show_all_jobs = false;              // every platform's jobs in the list
    bool quick_refresh_pending = false;      // a refresh soon, while a stop is under way
    std::map<std::string, std::string> job_titles_seen;  // job id → title at the last refresh
    QSystemTrayIcon* tray = nullptr;                     // made on the first desktop notification
    QMenu* tray_menu = nullptr;                          // the tray icon's menu
    bool told_about_tray = false;                        // the first hide says where the window went
    QPointer<QDialog> close_question;                    // the close box's question while it is open
    QCheckBox* clipboard_switch = nullptr;               // "监听剪贴板"
    ClipboardLinks clipboard_links;                      // what the clipboard watch offered last

  private:
    void _create_window();
    void _build_layout();
    QWidget* _build_sidebar();
    QWidget* _build_main();

    bool started_ = false;  // set once the constructor has shown the first platform
    std::shared_ptr<TaskGate> gate_ = std::make_shared<TaskGate>();
    std::unique_ptr<QObject> dispatcher_;  // context of posts and timers; lives as long as this object
};

// Opens the window (or, with a smoke-test switch, opens it and closes it again) and returns the exit
// status once it is closed. Errors while building or running propagate.
// Other processes reach the open window through the instance channel (a second start, a command-line
// download); `link`, when given, is shown and parsed at once.
int run_native(bool smoke_test = false, bool batch_smoke_test = false, bool update_smoke_test = false,
               const std::string& link = "");

// A second start while a command-line download holds the jobs: says so in a message box.
void show_jobs_held_elsewhere();

// Loads Qt's Chinese texts for its own dialogs; false when no translation file was found.
bool install_qt_translation();

// Logs a failure of the window and shows it in a message box; a failure to show it is ignored.
void show_startup_error(const std::exception& error);

}  // namespace orvanta::ui
