// Behaviour of the main window: start-up, the task runner, busy state and notices, platforms, parsing,
// the quality lists, queuing, the job list and its refresh, the download folder, and shutdown.
#include "ui/native_application.hpp"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>

#include <set>
#include <thread>

#include "config/app_log.hpp"
#include "config/identity.hpp"
#include "config/paths.hpp"
#include "platform/shell.hpp"
#include "ui/formatters.hpp"
#include "ui/platform_ui.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"

namespace orvanta::ui {

namespace {

QString q(const std::string& value) {
    return QString::fromStdString(value);
}

// The main window; its close box hands over to the application's close.
class MainWindow : public QWidget {
  public:
    explicit MainWindow(std::function<void()> on_close) : on_close_(std::move(on_close)) {}

  protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        on_close_();
    }

  private:
    std::function<void()> on_close_;
};

std::string_view notice_color(std::string_view kind) {
    if (kind == "ok") return COLORS.green;
    if (kind == "bad") return COLORS.red;
    if (kind == "warn") return COLORS.yellow;
    if (kind == "busy") return COLORS.purple;
    return COLORS.dim;
}

void set_dot(QLabel* dot, std::string_view color) {
    dot->setStyleSheet("color: " + qcolor(color) + ";");
}

}  // namespace

NativeApplication::NativeApplication(bool smoke_test, bool batch_smoke_test, bool update_smoke_test)
    : folder_picker(
          [this](const QString& caption, const QString& start) { return pick_folder(root, caption, start); }),
      services(std::make_shared<Services>()),
      settings(services->settings),
      parser(services->parser),
      jobs(services->jobs),
      updater(services->updater),
      dispatcher_(std::make_unique<QObject>()) {
    gate_->receiver = dispatcher_.get();
    _create_window();
    _build_layout();
    switch_platform("bilibili");
    started_ = true;

    _async([services = services] { return services->parser.health(); },
           [this](const Json& health) { _health_ready(health); },
           [this](std::exception_ptr) {
               _health_ready(Json::object({{"ok", false}}));
           });
    _refresh_jobs(true);

    if (batch_smoke_test) {
        _after(120, [this] { _open_batch_dialog(); });
        _after(1100, [this] { _close_from_event(); });
    } else if (update_smoke_test) {
        _after(120, [this] {
            Json download = Json::object({{"size", 1048576}, {"sha256", std::string(64, '0')}});
            _update_dialog(
                Json::object({{"version", "99.0.0"},
                              {"summary", "在线更新界面测试"},
                              {"notes", Json::array({"更新清单显示正常", "下载操作保持禁用测试状态"})},
                              {"download", std::move(download)}}));
        });
        _after(1100, [this] { _close_from_event(); });
    } else if (smoke_test) {
        _after(900, [this] { _close_from_event(); });
    } else {
        _after(1600, [this] { _check_updates(false); });
    }
}

NativeApplication::~NativeApplication() {
    {
        std::lock_guard<std::mutex> guard(gate_->lock);
        gate_->alive = false;
        gate_->receiver = nullptr;
    }
    delete root.data();
}

void NativeApplication::_create_window() {
    auto* window = new MainWindow([this] { _close_from_event(); });
    root = window;
    window->setObjectName("root");
    window->setAttribute(Qt::WA_StyledBackground);
    window->setWindowTitle(QString::fromUtf8(APP_NAME.data(), static_cast<qsizetype>(APP_NAME.size())));
    window->resize(1240, 780);
    window->setMinimumSize(1040, 680);
    const QString icon = QString::fromStdString(text::from_path(paths().root / "assets" / "icon.ico"));
    if (QFile::exists(icon)) {
        const QIcon loaded(icon);
        if (!loaded.isNull()) window->setWindowIcon(loaded);
    }
    window->setStyleSheet(configure_theme());
}

int NativeApplication::run() {
    if (!root) return 0;
    root->show();
    QEventLoop loop;
    QObject::connect(root.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
    return 0;
}

void NativeApplication::close() {
    {
        std::lock_guard<std::mutex> guard(gate_->lock);
        if (!gate_->alive) return;
        gate_->alive = false;
    }
    std::exception_ptr failure;
    try {
        jobs.shutdown();
    } catch (...) {
        failure = std::current_exception();
    }
    if (root) {
        root->hide();
        root->deleteLater();
    }
    if (failure) std::rethrow_exception(failure);
}

void NativeApplication::_close_from_event() {
    // An exception must not cross the event loop; the window is gone either way.
    try {
        close();
    } catch (const std::exception& error) {
        append_app_log("操作失败：" + error_kind(error) + ": " + error.what());
    }
}

// Task runner -------------------------------------------------------------------------------------

void post_to_ui(const std::shared_ptr<TaskGate>& gate, std::function<void()> call) {
    std::lock_guard<std::mutex> guard(gate->lock);
    if (!gate->alive || !gate->receiver) return;
    // Checked again on arrival: a result posted just before closing must not reach destroyed widgets.
    QMetaObject::invokeMethod(
        gate->receiver,
        [gate, call = std::move(call)] {
            if (gate->alive) call();
        },
        Qt::QueuedConnection);
}

void NativeApplication::_async(Work work, Success success, Failure failure) {
    if (!failure) failure = [this](std::exception_ptr error) { _show_error(error); };
    // The thread holds the services and the gate, never this object: the handlers that use it run
    // on the UI thread, and only while the gate is open.
    std::thread([keep = services, gate = gate_, work = std::move(work), success = std::move(success),
                 failure = std::move(failure)] {
        platform::set_current_thread_name("ui-task");
        try {
            Json value = work();
            if (success) post_to_ui(gate, [success, value = std::move(value)] { success(value); });
        } catch (...) {
            post_to_ui(gate, [failure, error = std::current_exception()] { failure(error); });
        }
    }).detach();
}

void NativeApplication::_after(int milliseconds, std::function<void()> action) {
    QTimer::singleShot(milliseconds, dispatcher_.get(), [gate = gate_, action = std::move(action)] {
        if (gate->alive) action();
    });
}

// Busy state, notices, errors, health ------------------------------------------------------------

void NativeApplication::_set_busy(bool value) {
    busy = value;
    parse_button->setEnabled(!busy);
    parse_button->setText(busy ? QStringLiteral("正在解析…") : QStringLiteral("开始解析"));
    download_button->setEnabled(!busy && !json::is_empty(parsed));
    batch_button->setEnabled(!busy);
    for (auto& [key, button] : nav_buttons) button->setEnabled(!busy);
}

void NativeApplication::_set_notice(std::string_view kind, const std::string& title_text,
                                    const std::string& detail) {
    set_dot(notice_dot, notice_color(kind));
    notice_title->setText(q(title_text));
    notice_detail->setText(q(detail));
}

void NativeApplication::_show_error(const std::exception& error) {
    append_app_log("操作失败：" + error_kind(error) + ": " + error.what());
    _set_busy(false);
    _set_notice("bad", "操作失败", error.what());
}

void NativeApplication::_show_error(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        _show_error(caught);
    } catch (...) {
        _show_error(AppError("未知错误。"));
    }
}

void NativeApplication::_health_ready(const Json& payload) {
    const bool ok = json::get(payload, "ok") && payload["ok"] == true;
    set_dot(health_dot, ok ? COLORS.green : COLORS.red);
    health_title->setText(ok ? QStringLiteral("下载组件已就绪") : QStringLiteral("下载组件异常"));
    health_detail->setText(ok ? QStringLiteral("本地原生应用") : QStringLiteral("请重新解压完整安装包"));
}

// Platforms, paste and parse -----------------------------------------------------------------------

void NativeApplication::switch_platform(const std::string& key) {
    const PlatformUi* ui = platform_ui(key);
    if (busy || !ui) return;
    platform = key;
    parsed = Json();
    for (auto& [name, button] : nav_buttons) {
        button->setProperty("active", name == key);
        restyle(button);
    }
    kicker->setText(q(ui->kicker));
    title->setText(q(ui->title));
    subtitle->setText(q(ui->subtitle));
    input_label->setText(q(ui->input));
    input_hint->setText(q(ui->hint));
    platform_action->setText(q(ui->action));
    url_entry->clear();
    result->hide();
    _set_notice("", "等待链接", ui->placeholder + "，然后开始解析。");
    try {
        path_label->setText(q(text::from_path(settings.download_dir(platform))));
    } catch (const std::exception& error) {
        // At start-up the window cannot work without its folder; later the switch reports it.
        if (!started_) throw;
        _show_error(error);
    }
    _refresh_jobs(false);
}

void NativeApplication::_paste() {
    const QString clip = QGuiApplication::clipboard()->text();
    if (clip.isEmpty()) {
        _set_notice("warn", "剪贴板为空", "请复制视频链接后再点击粘贴。");
        return;
    }
    url_entry->setText(q(text::trim(clip.toStdString())));
    url_entry->setFocus();
}

void NativeApplication::_parse() {
    if (busy) return;
    const std::string input = text::trim(url_entry->text().toStdString());
    if (input.empty()) {
        _set_notice("warn", "请粘贴链接", platform_ui(platform)->hint);
        url_entry->setFocus();
        return;
    }
    const std::string key = platform;
    _set_busy(true);
    _set_notice("busy", "正在解析", "正在读取视频信息和可用画质，请稍候…");
    _async([services = services, key, input] { return services->parser.parse(key, input); },
           [this, key](const Json& payload) { _parsed_ready(key, payload); });
}

void NativeApplication::_parsed_ready(const std::string& key, const Json& payload) {
    _set_busy(false);
    if (key != platform) return;
    parsed = payload;
    const Json streams = json::object_or_empty(payload, "streams");
    video_items = json::array_or_empty(streams, "video");
    audio_items = json::array_or_empty(streams, "audio");

    const Json video = json::object_or_empty(payload, "video");
    video_source->setText(q(platform_ui(platform)->kicker));
    const Json* name = json::non_empty(video, "title");
    video_title->setText(q(name ? json::as_text(name) : "未命名视频"));
    std::vector<std::string> pieces;
    if (const Json* owner = json::non_empty(video, "owner"))
        pieces.push_back("作者：" + json::as_text(owner));
    if (const Json* duration = json::non_empty(video, "duration"))
        pieces.push_back("时长：" + seconds_text(*duration));
    if (const Json* id = json::non_empty(video, "id")) pieces.push_back(json::as_text(id));
    video_meta->setText(q(pieces.empty() ? "视频信息已读取" : text::join(pieces, "   ·   ")));

    const Json defaults = json::object_or_empty(payload, "defaults");
    const auto fill = [](QComboBox* combo, const Json& items, bool audio, const std::string& wanted) {
        combo->clear();
        int chosen = items.empty() ? -1 : 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            combo->addItem(q(format_stream(items[i], audio)));
            if (chosen == 0 && !wanted.empty() && json::text_of(items[i], "key") == wanted)
                chosen = static_cast<int>(i);
        }
        combo->setCurrentIndex(chosen);
    };
    fill(video_combo, video_items, false, json::text_of(defaults, "videoKey"));
    fill(audio_combo, audio_items, true, json::text_of(defaults, "audioKey"));
    _sync_audio();
    result->show();
    download_button->setEnabled(true);
    _set_notice("ok", "解析完成",
                "找到 " + std::to_string(video_items.size()) + " 个视频画质和 " +
                    std::to_string(audio_items.size()) + " 个音轨。");
}

const Json* NativeApplication::_selected_video() const {
    const int index = video_combo->currentIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= video_items.size()) return nullptr;
    return &video_items[static_cast<std::size_t>(index)];
}

void NativeApplication::_sync_audio() {
    container_block->setVisible(platform == "youtube");
    if (platform == "douyin") {
        audio_label->hide();
        audio_combo->hide();
        return;
    }
    audio_label->show();
    audio_combo->show();
    const Json* video = _selected_video();
    if (video && json::get(*video, "hasAudio") && (*video)["hasAudio"] == true) {
        audio_combo->clear();
        audio_combo->addItem(QStringLiteral("当前画质已包含音频"));
        audio_combo->setCurrentIndex(0);
        audio_combo->setEnabled(false);
        return;
    }
    const QString previous = audio_combo->isEnabled() ? audio_combo->currentText() : QString();
    audio_combo->clear();
    for (const Json& item : audio_items) audio_combo->addItem(q(format_stream(item, true)));
    audio_combo->setEnabled(true);
    const int kept = previous.isEmpty() ? -1 : audio_combo->findText(previous);
    audio_combo->setCurrentIndex(kept >= 0 ? kept : (audio_items.empty() ? -1 : 0));
}

// Downloads and the job list -----------------------------------------------------------------------

void NativeApplication::_start_download() {
    if (json::is_empty(parsed)) return;
    const Json* video = _selected_video();
    if (!video) {
        _set_notice("warn", "请选择画质");
        return;
    }
    std::string audio_key;
    const bool has_audio = json::get(*video, "hasAudio") && (*video)["hasAudio"] == true;
    if (!has_audio && platform != "douyin") {
        const int index = audio_combo->currentIndex();
        if (index >= 0 && static_cast<std::size_t>(index) < audio_items.size())
            audio_key = json::text_of(audio_items[static_cast<std::size_t>(index)], "key");
    }
    Json request = Json::object();
    request["platform"] = platform;
    request["token"] = json::text_of(parsed, "token");
    request["videoKey"] = json::text_of(*video, "key");
    request["audioKey"] = audio_key;
    request["container"] =
        platform == "youtube" ? container_combo->currentText().toLower().toStdString() : "mp4";
    try {
        jobs.start(request);
    } catch (const std::exception& error) {
        _show_error(error);
        return;
    }
    _set_notice("ok", "已加入下载", "任务已进入下载列表。");
    _refresh_jobs(false);
}

void NativeApplication::_refresh_jobs(bool schedule) {
    if (!alive()) return;
    const int scrolled = jobs_tree->verticalScrollBar()->value();
    std::set<std::string> selected;
    for (const QTreeWidgetItem* item : jobs_tree->selectedItems())
        selected.insert(item->data(0, Qt::UserRole).toString().toStdString());
    jobs_tree->clear();
    job_rows.clear();

    const Json listing = jobs.list(platform);
    for (const Json& job : json::array_or_empty(listing, "jobs")) {
        const std::string id = json::text_of(job, "id");
        const Json* name = json::non_empty(job, "title");
        auto* item = new QTreeWidgetItem(QStringList{
            q(name ? json::as_text(name) : "视频下载"),
            q(job_state_label(job)),
            q(job_progress_text(job)),
            q(job_speed_text(job)),
            q(json::text_of(job, "quality")),
        });
        item->setData(0, Qt::UserRole, q(id));
        jobs_tree->addTopLevelItem(item);
        if (selected.count(id)) item->setSelected(true);
        job_rows.emplace_back(id, job);
    }
    jobs_tree->verticalScrollBar()->setValue(scrolled);
    if (schedule) _after(1100, [this] { _refresh_jobs(true); });
}

void NativeApplication::_job_action(const std::string& action) {
    const QList<QTreeWidgetItem*> selected = jobs_tree->selectedItems();
    if (selected.isEmpty()) {
        _set_notice("warn", "请选择下载任务", "先在列表中选中一条任务。");
        return;
    }
    try {
        jobs.control(action, selected.front()->data(0, Qt::UserRole).toString().toStdString());
    } catch (const std::exception& error) {
        _show_error(error);
        return;
    }
    _refresh_jobs(false);
}

// Download folder ----------------------------------------------------------------------------------

void NativeApplication::_choose_folder() {
    try {
        const QString start = q(text::from_path(settings.download_dir(platform)));
        const QString chosen = folder_picker(QStringLiteral("选择下载目录"), start);
        if (chosen.isEmpty()) return;
        const std::string saved = text::from_path(settings.set_download_dir(platform, chosen.toStdString()));
        path_label->setText(q(saved));
        _set_notice("ok", "下载目录已保存", saved);
    } catch (const std::exception& error) {
        _show_error(error);
    }
}

void NativeApplication::_open_download_folder() {
    try {
        platform::open_folder(settings.download_dir(platform));
    } catch (const std::exception& error) {
        _show_error(error);
    }
}

// Dialogs ------------------------------------------------------------------------------------------

QPushButton* NativeApplication::_button(QWidget* parent, const QString& text, std::function<void()> command,
                                        bool primary, int width) {
    return make_button(parent, text, std::move(command), primary, width);
}

std::pair<QDialog*, QFrame*> NativeApplication::_modal(const QString& caption, std::string_view size) {
    return make_modal(root, caption, size);
}

void NativeApplication::_open_platform_dialog() {
    // The account and network dialogs plug in here.
}

void NativeApplication::_open_batch_dialog() {
    // The batch dialog plugs in here.
}

void NativeApplication::_check_updates(bool manual) {
    if (manual) {
        update_button->setEnabled(false);
        update_button->setText(QStringLiteral("正在检查…"));
    }
    const auto reset = [this] {
        update_button->setEnabled(true);
        update_button->setText(QStringLiteral("检查更新"));
    };
    _async([services = services] { return services->updater.check(); },
           [this, manual, reset](const Json& manifest) {
               reset();
               if (json::get(manifest, "available") && manifest["available"] == true) {
                   _update_dialog(manifest);
               } else if (manual) {
                   QMessageBox::information(
                       root, QStringLiteral("检查更新"),
                       QStringLiteral("当前已是最新版本：v") + q(std::string(APP_VERSION)));
               }
           },
           [this, manual, reset](std::exception_ptr error) {
               reset();
               if (!manual) return;
               std::string message;
               try {
                   std::rethrow_exception(error);
               } catch (const std::exception& caught) {
                   message = caught.what();
               } catch (...) {
               }
               QMessageBox::warning(root, QStringLiteral("检查更新"),
                                    QStringLiteral("暂时无法连接更新服务器：\n\n") + q(message));
           });
}

void NativeApplication::_update_dialog(const Json& manifest) {
    // Until the update dialog lands, a found update is announced in a plain, non-blocking message.
    if (update_window) {
        update_window->raise();
        update_window->activateWindow();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("检查更新"),
                                QStringLiteral("发现新版本：v") + q(json::text_of(manifest, "version")) +
                                    "\n\n" + q(json::text_of(manifest, "summary")),
                                QMessageBox::Ok, root);
    box->setAttribute(Qt::WA_DeleteOnClose);
    update_window = box;
    box->open();
}

}  // namespace orvanta::ui
