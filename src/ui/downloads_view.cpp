// Queuing a download, the job list with its refresh and actions, and the download folder.
#include "ui/native_application.hpp"

#include <QComboBox>
#include <QLabel>
#include <QScrollBar>
#include <QTreeWidget>

#include <set>

#include "platform/shell.hpp"
#include "ui/formatters.hpp"
#include "ui/qt_text.hpp"
#include "util/text.hpp"

namespace orvanta::ui {

void NativeApplication::_start_download() {
    if (json::is_empty(parsed)) return;
    const Json* video = _selected_video();
    if (!video) {
        _set_notice("warn", "请选择画质");
        return;
    }
    std::string audio_key;
    const bool has_audio = stream_has_audio(*video);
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
            qtext(name ? json::as_text(name) : "视频下载"),
            qtext(job_state_label(job)),
            qtext(job_progress_text(job)),
            qtext(job_speed_text(job)),
            qtext(json::text_of(job, "quality")),
        });
        item->setData(0, Qt::UserRole, qtext(id));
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
        const QString start = qtext(text::from_path(settings.download_dir(platform)));
        const QString chosen = folder_picker(QStringLiteral("选择下载目录"), start);
        if (chosen.isEmpty()) return;
        const std::string saved = text::from_path(settings.set_download_dir(platform, chosen.toStdString()));
        path_label->setText(qtext(saved));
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

}  // namespace orvanta::ui
