// Queuing a download, the job list with its refresh, details, notices and actions, and the download
// folder.
#include "ui/native_application.hpp"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>

#include <set>

#include "ui/formatters.hpp"
#include "ui/progress_delegate.hpp"
#include "ui/qt_text.hpp"
#include "ui/theme.hpp"
#include "util/errors.hpp"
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
    Json reply;
    try {
        reply = jobs.start(request);
    } catch (const std::exception& error) {
        _show_error(error);
        return;
    }
    _set_notice("ok", "已加入下载", "任务已进入下载列表。");
    // Later news of this job (finished, failed, stopped) replaces the announcement.
    announced_job = json::text_of(json::object_or_empty(reply, "job"), "id");
    // The choice is made: the card steps back so that the list has the room.
    _set_result_compact(true);
    _refresh_jobs(false);
}

namespace {

// Fill colour of a row's progress bar.
QString progress_color(const Json& job) {
    const std::string state = json::text_of(job, "state");
    if (state == "done") return qcolor(COLORS.green);
    if (state == "error") return qcolor(json::text_of(job, "phase") == "已中断" ? COLORS.yellow : COLORS.red);
    if (state == "paused" || state == "cancelled") return qcolor(COLORS.dim);
    return qcolor(COLORS.purple);
}

}  // namespace

void NativeApplication::_refresh_jobs(bool schedule) {
    if (!alive()) return;
    const int scrolled = jobs_tree->verticalScrollBar()->value();
    std::set<std::string> selected;
    for (const QTreeWidgetItem* item : jobs_tree->selectedItems())
        selected.insert(item->data(0, Qt::UserRole).toString().toStdString());
    const QSignalBlocker quiet(jobs_tree);  // one detail update after the rebuild, not one per row
    jobs_tree->clear();
    job_rows.clear();

    // All platforms, so that a download of another platform that ends is still announced.
    Json everything = json::array_or_empty(jobs.list(""), "jobs");
    _announce_job_changes(everything);
    const Json listing = everything.size() >= MAX_HISTORY_ITEMS
                             ? json::array_or_empty(jobs.list(platform), "jobs")
                             : everything;
    for (const Json& job : listing) {
        if (json::text_of(job, "platform") != platform) continue;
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
        item->setData(2, PROGRESS_COLOR_ROLE, progress_color(job));
        const QString tip = qtext(job_tooltip(job));
        for (int column = 0; column < jobs_tree->columnCount(); ++column) item->setToolTip(column, tip);
        jobs_tree->addTopLevelItem(item);
        if (selected.count(id)) item->setSelected(true);
        job_rows.emplace_back(id, job);
    }
    jobs_tree->verticalScrollBar()->setValue(scrolled);
    _update_job_detail();
    _update_job_buttons();
    if (schedule) _after(1100, [this] { _refresh_jobs(true); });
}

void NativeApplication::_announce_job_changes(const Json& all_jobs) {
    std::map<std::string, std::string> now;
    for (const Json& job : all_jobs) now[json::text_of(job, "id")] = json::text_of(job, "state");
    const bool first = !jobs_seen;
    jobs_seen = true;
    const std::string announced = announced_job;
    bool announced_gone = !announced.empty() && !now.count(announced);
    for (const Json& job : all_jobs) {
        if (first) break;  // history of earlier sessions is no news
        const std::string id = json::text_of(job, "id");
        const std::string state = now[id];
        const auto before = job_states_seen.find(id);
        if (before != job_states_seen.end() && before->second == state) continue;
        const Json* name = json::non_empty(job, "title");
        const std::string title_text = name ? json::as_text(name) : "视频下载";
        if (state == "done") {
            const std::string file = job_file_name(job);
            const std::string shown = file.empty() ? title_text : file;
            _set_notice("ok", "下载完成", shown);
            if (!root->isActiveWindow()) desktop_notifier(QStringLiteral("下载完成"), qtext(shown));
        } else if (state == "error") {
            const std::string reason = job_reason(job);
            _set_notice("bad", "下载失败",
                        title_text + "：" + (reason.empty() ? "没有记录失败原因" : reason));
            if (!root->isActiveWindow())
                desktop_notifier(QStringLiteral("下载失败"), qtext(title_text + "\n" + reason));
        } else if (id == announced && (state == "paused" || state == "cancelled")) {
            _set_notice("", state == "paused" ? "下载已暂停" : "下载已取消", title_text);
        }
    }
    if (announced_gone && announced_job == announced) _set_notice("", "任务已移除", "");
    job_states_seen = std::move(now);
}

namespace {

const Json* selected_job(const NativeApplication& app) {
    const QList<QTreeWidgetItem*> chosen = app.jobs_tree->selectedItems();
    if (chosen.isEmpty()) return nullptr;
    const std::string id = chosen.front()->data(0, Qt::UserRole).toString().toStdString();
    for (const auto& [key, job] : app.job_rows)
        if (key == id) return &job;
    return nullptr;
}

}  // namespace

void NativeApplication::_update_job_detail() {
    const Json* job = selected_job(*this);
    std::string tone = "dim";
    QString line = QStringLiteral("选中任务可查看进度详情、文件位置或失败原因。");
    if (job) {
        const JobDetail detail = ui::job_detail(*job);
        tone = detail.tone;
        line = qtext(detail.text);
    }
    job_detail->setProperty("tone", QString::fromStdString(tone));
    restyle(job_detail);
    job_detail->setToolTip(job ? line : QString());
    const int room = std::max(80, jobs_tree->width() - 34);
    job_detail->setText(QFontMetrics(job_detail->font()).elidedText(line, Qt::ElideRight, room));
}

void NativeApplication::_update_job_buttons() {
    static const std::map<std::string, QString> HINTS = {
        {"pause", QStringLiteral("暂停下载，稍后可继续")},
        {"resume", QStringLiteral("接着下载暂停的任务")},
        {"cancel", QStringLiteral("取消下载并删除临时文件")},
        {"retry", QStringLiteral("从头重新下载")},
        {"open", QStringLiteral("打开任务的下载目录")},
        {"delete", QStringLiteral("从列表中移除任务")},
    };
    const Json* job = selected_job(*this);
    for (auto& [action, button] : job_buttons) {
        const std::string blocked =
            job ? job_action_blocked(*job, action) : std::string("先在列表中选中一条任务。");
        button->setEnabled(blocked.empty());
        QString hint = HINTS.at(action);
        if (job && action == "resume" && job_control_action(*job, action) == "retry")
            hint = QStringLiteral("任务没有完成，重新下载");
        button->setToolTip(blocked.empty() ? hint : qtext(blocked));
    }
}

void NativeApplication::_job_action(const std::string& action) {
    const QList<QTreeWidgetItem*> selected = jobs_tree->selectedItems();
    if (selected.isEmpty()) {
        _set_notice("warn", "请选择下载任务", "先在列表中选中一条任务。");
        return;
    }
    const std::string id = selected.front()->data(0, Qt::UserRole).toString().toStdString();
    const Json* job = selected_job(*this);
    if (job) {
        const std::string blocked = job_action_blocked(*job, action);
        if (!blocked.empty()) {
            _set_notice("warn", "无法操作这个任务", blocked);
            return;
        }
    }
    if (action == "open" && job) {
        // The finished file selected in its folder; otherwise the folder the job downloads into.
        try {
            const std::string output = json::text_of(*job, "output");
            std::error_code missing;
            if (!output.empty() && std::filesystem::exists(text::to_path(output), missing)) {
                show_in_file_manager(text::to_path(output), true);
                return;
            }
            const std::string folder = json::text_of(*job, "downloadDir");
            const std::filesystem::path target = folder.empty()
                                                     ? settings.download_dir(json::text_of(*job, "platform"))
                                                     : text::to_path(folder);
            std::filesystem::create_directories(target);
            show_in_file_manager(target, false);
        } catch (const std::exception& error) {
            _show_error(error);
        }
        return;
    }
    Json reply;
    try {
        reply = jobs.control(job ? job_control_action(*job, action) : action, id);
    } catch (const std::exception& error) {
        _show_error(error);
        return;
    }
    _refresh_jobs(false);
    // A stop request shows as pending first, as the reply made it: a worker that stopped at once
    // would otherwise skip what the click did. The next refresh shows what followed.
    const Json* requested = json::get(reply, "job");
    if (!requested || !is_stopping_phase(json::text_of(*requested, "phase"))) return;
    for (int row = 0; row < jobs_tree->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = jobs_tree->topLevelItem(row);
        if (item->data(0, Qt::UserRole).toString().toStdString() != id) continue;
        item->setText(1, qtext(job_state_label(*requested)));
        for (auto& [key, shown] : job_rows)
            if (key == id) shown = *requested;
        _update_job_detail();
        _update_job_buttons();
        break;
    }
}

void NativeApplication::_job_activated(QTreeWidgetItem* item) {
    if (!item) return;
    const std::string id = item->data(0, Qt::UserRole).toString().toStdString();
    for (const auto& [key, job] : job_rows)
        if (key == id && json::text_of(job, "state") == "done") {
            jobs_tree->setCurrentItem(item);
            item->setSelected(true);
            _job_action("open");
            return;
        }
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
        show_in_file_manager(settings.download_dir(platform), false);
    } catch (const std::exception& error) {
        _show_error(error);
    }
}

}  // namespace orvanta::ui
