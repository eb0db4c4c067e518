// Queuing a download, the job list with its refresh, details, notices and actions, and the download
// folder.
#include "ui/native_application.hpp"

#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "config/identity.hpp"
#include "ui/dialog_parts.hpp"
#include "ui/formatters.hpp"
#include "ui/progress_delegate.hpp"
#include "ui/qt_text.hpp"
#include "ui/theme.hpp"
#include "ui/translations.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta::ui {

namespace {

// Collection jobs still waiting to read their streams that the list shows; the rest are counted.
constexpr std::size_t MAX_WAITING_ROWS = 100;

// How a row of another platform is marked, and how notices name a platform's list.
constexpr EnumRow<Platform> PLATFORM_SHORT_NAMES[] = {
    {Platform::bilibili, ORV_TRANSLATE_NOOP("Downloads", "B站")},
    {Platform::youtube, "YouTube"},
    {Platform::douyin, ORV_TRANSLATE_NOOP("Downloads", "抖音")}};

// The table holds the source texts, and the translation is looked up at each call. The std::string
// is there to give the lookup a zero-terminated text.
std::string platform_short_name(Platform platform) {
    return text::translate("Downloads", std::string(enum_text(PLATFORM_SHORT_NAMES, platform)).c_str());
}

std::string title_of(const JobRecord& job) {
    return job.title.empty() ? text::translate("Downloads", "视频下载") : job.title;
}

}  // namespace

// Turns the choices on the result card into a DownloadRequest. It is queued at once, or after a
// question if the job list already has the same video. Without a parsed link nothing happens.
void NativeApplication::_start_download() {
    if (!parsed) return;
    const StreamOption* video = _selected_video();
    const DownloadExtras extras = _chosen_extras();
    const bool audio_only = extras.audio_only != AudioOnly::none;
    // From here on `video` is null just when the extras ask for audio alone, and the lines below
    // rely on that.
    if (!video && !audio_only) {
        _set_notice("warn", text::translate("Notices", "请选择画质"));
        return;
    }
    std::string audio_key;
    // A separate audio stream is needed when audio alone is wanted or the chosen video stream has
    // no sound. audio_only is tested first, so a null `video` is not read. For douyin the key
    // stays empty.
    if ((audio_only || !video->has_audio) && platform != "douyin") {
        const int index = audio_combo->currentIndex();
        // The combo box reports -1 when nothing is chosen; that, or an index past the end of
        // audio_items, leaves the audio key empty. The entries of both must be in the same order.
        if (index >= 0 && static_cast<std::size_t>(index) < audio_items.size())
            audio_key = audio_items[static_cast<std::size_t>(index)].key;
    }
    DownloadRequest request;
    request.platform = platform_of(platform);
    request.token = parsed->token;
    request.video_key = video ? video->key : std::string();
    request.audio_key = audio_key;
    request.extras = extras;
    // The container can be chosen for youtube alone, and its shown name is sent in lower case:
    // "MP4" becomes "mp4".
    request.container =
        platform == "youtube" ? container_combo->currentText().toLower().toStdString() : "mp4";
    // The same video again would only land beside the first file as "(2)": ask first.
    if (const std::optional<JobRecord> same = jobs.same_video_job(request)) {
        const std::string shown = title_of(*same);
        const std::string where = platform_short_name(same->platform);
        // The answer comes through the dialog's finished signal, after _ask has returned, so the
        // callbacks hold copies of the request and the title instead of references to locals.
        _ask(
            translate("Downloads", "重复的下载"), translate("Downloads", "这个视频已在下载列表中"),
            translate("Downloads", "「%1」已在%2的下载列表中（%3）。再加入一次会另存一个文件。")
                .arg(qtext(shown), qtext(where), qtext(job_state_label(*same))),
            translate("Downloads", "仍然加入"), translate("Downloads", "不加入"),
            [this, request] { _queue_download(request); },
            [this, shown] { _set_notice("", text::translate("Notices", "没有重复加入"), shown); });
        return;
    }
    _queue_download(request);
}

void NativeApplication::_queue_download(const DownloadRequest& request) {
    JobRecord started;
    // If the job cannot be started, the error is shown and the rest stays as it was: the result
    // card keeps its size and announced_job its value.
    try {
        started = jobs.start(request);
    } catch (const std::exception& error) {
        _show_error(error);
        return;
    }
    _set_notice("ok", text::translate("Notices", "已加入下载"), text::translate("Notices", "任务已进入下载列表。"));
    // Later news of this job (finished, failed, stopped) replaces the announcement.
    announced_job = started.id;
    // The choice is made: the card steps back so that the list has the room.
    _set_result_compact(true);
    // Shows the new job right away. False leaves the regular timer alone, which already runs on
    // its own.
    _refresh_jobs(false);
}

namespace {

// Fill colour of a row's progress bar.
QString progress_color(const JobRecord& job) {
    const JobState state = job.state;
    if (state == JobState::done) return qcolor(COLORS.green);
    // An interrupted job also has the state error; its phase sets it apart, and it gets yellow
    // instead of the red of a real failure.
    if (state == JobState::error) return qcolor(job.phase == "已中断" ? COLORS.yellow : COLORS.red);
    if (state == JobState::paused || state == JobState::cancelled) return qcolor(COLORS.dim);
    return qcolor(COLORS.purple);
}

}  // namespace

// Rebuilds the list from the job records: it remembers selection and scroll position, announces
// what changed, picks the records to show, fills the tree and job_rows, then updates the detail
// line and the buttons. Pointers into job_rows and to tree items from before the call are invalid
// after it.
void NativeApplication::_refresh_jobs(bool schedule) {
    // Returning here also skips the timer at the end, so the regular refresh stops for good once
    // alive() is false.
    if (!alive()) return;
    // Clearing the tree loses the scroll position, so it is saved here and put back when the rows
    // are in.
    const int scrolled = jobs_tree->verticalScrollBar()->value();
    // The items are deleted by the rebuild, so the selection is remembered by job id.
    std::set<std::string> selected;
    for (const QTreeWidgetItem* item : jobs_tree->selectedItems())
        selected.insert(item->data(0, Qt::UserRole).toString().toStdString());
    const QSignalBlocker quiet(jobs_tree);  // one detail update after the rebuild, not one per row
    jobs_tree->clear();
    job_rows.clear();

    // All platforms, so that a download of another platform that ends is still announced.
    const std::vector<JobRecord> everything = jobs.list();
    _announce_job_changes(everything);
    // The list shows the current platform's jobs and, so that no running download drops out of
    // sight after a tab switch, what is under way on the other platforms; or all of them.
    const Platform current = platform_of(platform);
    // Holds pointers into `everything` and `own`. Both vectors must outlive it and must not change
    // once it is being filled.
    std::vector<const JobRecord*> listed;
    std::vector<JobRecord> own;
    if (!show_all_jobs && everything.size() >= MAX_HISTORY_ITEMS) {
        // The joint list is cut: this platform's older jobs come from its own list.
        own = jobs.list(current);
        // An active job of this platform can be in both lists; the ids keep it from being listed
        // twice.
        std::set<std::string> ids;
        for (const JobRecord& job : own) {
            listed.push_back(&job);
            ids.insert(job.id);
        }
        for (const JobRecord& job : everything)
            if (is_active(job) && !ids.count(job.id)) listed.push_back(&job);
        // The other platforms' jobs were appended at the end, so the list is sorted again, newest
        // first. The stable sort keeps the order of jobs created at the same time.
        std::stable_sort(listed.begin(), listed.end(), [](const JobRecord* a, const JobRecord* b) {
            return a->created.value > b->created.value;
        });
    } else {
        // This branch needs no sorting, as it keeps the order jobs.list() gave.
        for (const JobRecord& job : everything)
            if (show_all_jobs || job.platform == current || is_active(job)) listed.push_back(&job);
    }
    // A long collection waits as thousands of jobs: the list shows the first of them and counts the
    // rest in one line, so that every refresh stays quick.
    std::size_t waiting_hidden = 0;
    {
        std::size_t waiting_shown = 0;
        // With 250 jobs waiting to be parsed, the first 100 in list order stay and 150 are
        // counted. Jobs in another state or phase are kept whatever their number. The counters are
        // captured by reference, so they survive the algorithm copying the predicate.
        std::erase_if(listed, [&](const JobRecord* job) {
            if (job->state != JobState::queued || job->phase != AWAITING_PARSE_PHASE) return false;
            if (waiting_shown < MAX_WAITING_ROWS) {
                ++waiting_shown;
                return false;
            }
            ++waiting_hidden;
            return true;
        });
    }
    bool stopping = false;
    for (const JobRecord* record : listed) {
        const JobRecord& job = *record;
        const std::string& id = job.id;
        std::string shown_title = title_of(job);
        // Rows get the platform in front, as in "YouTube · title", when the list mixes platforms
        // or the job comes from another one.
        if (show_all_jobs || job.platform != current)
            shown_title = platform_short_name(job.platform) + " · " + shown_title;
        const RowProgress progress = job_row_progress(job);
        auto* item = new QTreeWidgetItem(QStringList{
            qtext(shown_title),
            qtext(job_state_label(job)),
            qtext(progress.text),
            qtext(job_speed_text(job)),
            qtext(job.quality),
        });
        // The id travels with the row under Qt::UserRole in column 0. Selection, actions and
        // activation find the job through it, as titles need not be unique.
        item->setData(0, Qt::UserRole, qtext(id));
        item->setData(2, PROGRESS_COLOR_ROLE, progress_color(job));
        item->setData(2, PROGRESS_VALUE_ROLE, progress.percent);
        const QString tip = qtext(job_tooltip(job));
        for (int column = 0; column < jobs_tree->columnCount(); ++column) item->setToolTip(column, tip);
        jobs_tree->addTopLevelItem(item);
        // An item can be selected only once it belongs to a tree, so this has to follow
        // addTopLevelItem.
        if (selected.count(id)) item->setSelected(true);
        // job_rows keeps its own copy of the record, because the vectors `listed` points into end
        // with this method.
        job_rows.emplace_back(id, job);
        const std::string& phase = job.phase;
        // (A resume that waits for its pause to end shows on a running job.)
        if (is_active(job) &&
            (is_stopping_phase(phase) || (phase == "继续下载" && job.state == JobState::running)))
            stopping = true;
    }
    if (waiting_hidden > 0) {
        auto* more = new QTreeWidgetItem(
            QStringList{translate("Downloads", "还有 %n 个任务等待解析，轮到时会显示在这里", nullptr,
                                  static_cast<int>(waiting_hidden))});
        // Without flags the line cannot be selected, so no action can be aimed at it; it has no
        // job id.
        more->setFlags(Qt::NoItemFlags);
        jobs_tree->addTopLevelItem(more);
    }
    jobs_tree->verticalScrollBar()->setValue(scrolled);
    if (jobs_empty) {
        // Tells "nothing on this platform" from "nothing at all". The choice matters just when the
        // list is empty, as the label is hidden otherwise.
        const bool elsewhere = !show_all_jobs && !everything.empty();
        jobs_empty->setText(
            elsewhere ? translate("Downloads", "这个平台还没有下载任务。点击“全部任务”可查看其他平台的任务。")
                      : translate("Downloads", "还没有下载任务。解析链接后点击“加入下载列表”，任务会显示在这里。"));
        jobs_empty->setVisible(listed.empty());
    }
    // The tree's signals are still blocked, so the restored selection has not updated these two;
    // they are called by hand.
    _update_job_detail();
    _update_job_buttons();
    // A stop under way ends within moments: show its end then, not at the next regular refresh.
    if (stopping && !quick_refresh_pending) {
        // The flag allows one quick timer at a time, however many refreshes run while a job is
        // stopping.
        quick_refresh_pending = true;
        _after(200, [this] {
            // Cleared before the refresh, so that the refresh can set the next quick timer if a
            // job is still stopping. The list is thus redrawn about every 200 ms until the stop is
            // over.
            quick_refresh_pending = false;
            _refresh_jobs(false);
        });
    }
    // Each regular refresh sets up the next one after its work is done, so slow refreshes do not
    // pile up. Callers reacting to an event pass false: with true, each of them would start
    // another endless chain of timers.
    if (schedule) _after(1100, [this] { _refresh_jobs(true); });
}

// The heading names the view now shown, while the toggle names the view a click leads to, so their
// texts always differ.
void NativeApplication::_set_show_all_jobs(bool all) {
    show_all_jobs = all;
    if (jobs_heading)
        jobs_heading->setText(all ? translate("Downloads", "下载任务  /  全部任务")
                                  : translate("Downloads", "下载任务  /  当前列表"));
    if (all_jobs_toggle)
        all_jobs_toggle->setText(all ? translate("Downloads", "只看当前平台") : translate("Downloads", "全部任务"));
    _refresh_jobs(false);
}

// Compares the job states with those of the previous refresh, posts a notice for each relevant
// change and then stores the new states for the next comparison. Finished and failed jobs are
// announced whichever they are, paused and cancelled ones just for the job in announced_job.
void NativeApplication::_announce_job_changes(const std::vector<JobRecord>& all_jobs) {
    std::map<std::string, JobState> now;
    std::map<std::string, std::string> titles;
    for (const JobRecord& job : all_jobs) {
        now[job.id] = job.state;
        titles[job.id] = title_of(job);
    }
    const bool first = !jobs_seen;
    jobs_seen = true;
    // Copied, as announced_job may change while the notices below are posted; the removal check
    // after the loop compares the two.
    const std::string announced = announced_job;
    bool announced_gone = !announced.empty() && !now.count(announced);
    for (const JobRecord& job : all_jobs) {
        if (first) break;  // history of earlier sessions is no news
        const std::string& id = job.id;
        const JobState state = job.state;
        const auto before = job_states_seen.find(id);
        // A job not seen before is not skipped: one that was added and failed between two
        // refreshes is still announced.
        if (before != job_states_seen.end() && before->second == state) continue;
        const std::string title_text = title_of(job);
        if (state == JobState::done) {
            const std::string file = job_file_name(job);
            const std::string shown = file.empty() ? title_text : file;
            _set_notice("ok", text::translate("Notices", "下载完成"), shown);
            // The desktop notification is for a user who is looking at another window; in the
            // active window the notice is enough.
            if (!root->isActiveWindow()) desktop_notifier(translate("Tray", "下载完成"), qtext(shown));
        } else if (state == JobState::error) {
            const std::string reason = job_reason(job);
            _set_notice("bad", text::translate("Notices", "下载失败"),
                        text::arg(text::translate("Notices", "%1：%2"), title_text,
                                  reason.empty() ? text::translate("Downloads", "没有记录失败原因") : reason));
            if (!root->isActiveWindow())
                desktop_notifier(translate("Tray", "下载失败"), qtext(title_text + "\n" + reason));
        } else if (id == announced && (state == JobState::paused || state == JobState::cancelled)) {
            _set_notice("",
                        state == JobState::paused ? text::translate("Notices", "下载已暂停")
                                                  : text::translate("Notices", "下载已取消"),
                        title_text);
        }
    }
    // A job missing from the list has no record left to read a title from, so the title comes from
    // the previous refresh.
    if (announced_gone && announced_job == announced) {
        const auto title_seen = job_titles_seen.find(announced);
        _set_notice("", text::translate("Notices", "任务已移除"),
                    title_seen == job_titles_seen.end() ? "" : title_seen->second);
    }
    // Replacing the maps as a whole also forgets the jobs that are gone, so they do not gather
    // over a long session.
    job_states_seen = std::move(now);
    job_titles_seen = std::move(titles);
}

namespace {

// Looks up the record of the first selected row. The pointer leads into job_rows and is valid
// until the next refresh clears it; it is null when nothing is selected or the id has no record.
const JobRecord* selected_job(const NativeApplication& app) {
    const QList<QTreeWidgetItem*> chosen = app.jobs_tree->selectedItems();
    if (chosen.isEmpty()) return nullptr;
    const std::string id = chosen.front()->data(0, Qt::UserRole).toString().toStdString();
    for (const auto& [key, job] : app.job_rows)
        if (key == id) return &job;
    return nullptr;
}

}  // namespace

void NativeApplication::_update_job_detail() {
    const JobRecord* job = selected_job(*this);
    std::string tone = "dim";
    QString line = translate("Downloads", "选中任务可查看进度详情、文件位置或失败原因。");
    if (job) {
        const JobDetail detail = ui::job_detail(*job);
        tone = detail.tone;
        line = qtext(detail.text);
    }
    // Qt does not apply a style sheet's property selectors again when a property changes, so the
    // label has to be restyled after this.
    job_detail->setProperty("tone", QString::fromStdString(tone));
    restyle(job_detail);
    // The label may cut the line, so the tooltip carries the full text. The hint shown without a
    // selection gets none.
    job_detail->setToolTip(job ? line : QString());
    // Example: a tree 600 px wide leaves 566 for the text. The floor of 80 keeps some text when
    // the tree is very narrow or not laid out yet.
    const int room = std::max(80, jobs_tree->width() - 34);
    job_detail->setText(QFontMetrics(job_detail->font()).elidedText(line, Qt::ElideRight, room));
}

void NativeApplication::_update_job_buttons() {
    const std::map<std::string, QString> HINTS = {
        {"pause", translate("Downloads", "暂停下载，稍后可继续")},
        {"resume", translate("Downloads", "接着下载暂停的任务")},
        {"cancel", translate("Downloads", "取消下载并删除临时文件")},
        {"retry", translate("Downloads", "从头重新下载")},
        {"open", translate("Downloads", "打开任务的下载目录")},
        {"open_file", translate("Downloads", "用默认程序打开下载好的文件")},
        {"delete", translate("Downloads", "从列表中移除任务")},
    };
    const JobRecord* job = selected_job(*this);
    for (auto& [action, button] : job_buttons) {
        // An empty text means the action is allowed; otherwise the text is the reason, which
        // disables the button and becomes its tooltip.
        const std::string blocked =
            job ? job_action_blocked(*job, action) : text::translate("Downloads", "先在列表中选中一条任务。");
        button->setEnabled(blocked.empty());
        // at() throws on an unknown key, so an action added to job_buttons needs an entry in HINTS
        // as well.
        QString hint = HINTS.at(action);
        // Some jobs cannot be continued, and for them _job_action turns "resume" into "retry"; the
        // hint says so before the click.
        if (job && action == "resume" && job_control_action(*job, action) == "retry")
            hint = translate("Downloads", "任务没有完成，重新下载");
        button->setToolTip(blocked.empty() ? hint : qtext(blocked));
    }
}

void NativeApplication::_set_speed_limit() {
    // Read before the job is handed over, so that the job itself touches no widget.
    const std::int64_t kib = speed_field->value();
    _async([services = services, kib] { return Json(services->jobs.set_speed_limit(kib)); },
           [this](const Json& stored) {
               // The notice names the limit that set_speed_limit returned, which need not be the
               // number typed in. 0 means no limit.
               const std::int64_t kib = json::as_integer(&stored);
               _set_notice("ok", kib > 0 ? text::translate("Notices", "已限速") : text::translate("Notices", "已取消限速"),
                           kib > 0 ? text::arg(text::translate("Notices", "所有下载合计不超过 %1 KiB/s。"),
                                               std::to_string(kib))
                                   : text::translate("Notices", "下载不再限速。"));
           },
           [this](std::exception_ptr error) { _show_error(error); });
}

// Carries out an action on the first selected job. "open", "open_file" and "delete" have branches
// of their own; the others go to jobs.control, and its reply is checked against what the click
// should have done.
void NativeApplication::_job_action(const std::string& action) {
    const QList<QTreeWidgetItem*> selected = jobs_tree->selectedItems();
    if (selected.isEmpty()) {
        _set_notice("warn", text::translate("Notices", "请选择下载任务"),
                    text::translate("Downloads", "先在列表中选中一条任务。"));
        return;
    }
    const std::string id = selected.front()->data(0, Qt::UserRole).toString().toStdString();
    const JobRecord* job = selected_job(*this);
    if (job) {
        // The buttons are disabled for blocked actions, but _job_activated calls this method
        // without a button, so the rule is checked here too.
        const std::string blocked = job_action_blocked(*job, action);
        if (!blocked.empty()) {
            _set_notice("warn", text::translate("Notices", "无法操作这个任务"), blocked);
            return;
        }
    }
    if (action == "open" && job) {
        // The finished file selected in its folder; otherwise the folder the job downloads into.
        try {
            const std::string& output = job->output;
            std::error_code missing;
            // With an error code, exists() reports an unreadable path as missing instead of
            // throwing, and the folder is opened instead.
            if (!output.empty() && std::filesystem::exists(text::to_path(output), missing)) {
                show_in_file_manager(text::to_path(output), true);
                return;
            }
            const std::string& folder = job->download_dir;
            // A job without a folder of its own falls back to the download folder set for its
            // platform.
            const std::filesystem::path target =
                folder.empty() ? settings.download_dir(platform_key(job->platform)) : text::to_path(folder);
            // The folder may not exist before the first file is written. One that is already there
            // is no error.
            std::filesystem::create_directories(target);
            show_in_file_manager(target, false);
        } catch (const std::exception& error) {
            _show_error(error);
        }
        return;
    }
    if (action == "open_file" && job) {
        std::error_code missing;
        if (!std::filesystem::exists(text::to_path(job->output), missing)) {
            _set_notice("warn", text::translate("Notices", "文件已不在原来的位置"), job->output);
            return;
        }
        open_file(text::to_path(job->output));
        return;
    }
    if (action == "delete" && job) {
        // `job` points into job_rows, which a removal rebuilds, so it must not be used after this
        // call.
        _remove_job(id, *job);
        return;
    }
    // The action sent can differ from the one clicked: "resume" becomes "retry" for a job that has
    // to start over.
    const std::string asked = job ? job_control_action(*job, action) : action;
    ControlReply reply;
    try {
        reply = jobs.control(*enum_value(JOB_ACTION_TEXTS, asked), id);
    } catch (const std::exception& error) {
        _show_error(error);
        return;
    }
    // This refresh clears job_rows, so `job` is no longer valid below; the rest works with the
    // record from the reply.
    _refresh_jobs(false);
    const JobRecord requested = reply.job.value_or(JobRecord());
    const std::string title_text = title_of(requested);
    // Every click is answered: the row shows what was done, a resume that waits for the pause to end
    // says so, and a click the job can no longer take (it moved on since the list was drawn) says why.
    if (reply.queued) {
        _set_notice("busy", text::translate("Notices", "暂停完成后继续下载"), title_text);
    } else {
        // The phases a job shows in the reply when the action took effect. Cancelling has two, as
        // a job may still be stopping or already be cancelled. Actions without an entry are not
        // checked.
        static const std::map<std::string, std::set<std::string>> APPLIED = {
            {"pause", {"正在暂停"}},
            {"resume", {"继续下载"}},
            {"cancel", {"正在取消", "已取消"}},
            {"retry", {"重新下载"}},
        };
        const auto expected = APPLIED.find(asked);
        if (expected != APPLIED.end() && !expected->second.count(requested.phase)) {
            // The reason is worked out from the record in the reply, not from the older one the
            // list was drawn from.
            const std::string why = job_action_blocked(requested, action);
            _set_notice("warn", text::translate("Notices", "无法操作这个任务"),
                        why.empty() ? text::translate("Notices", "任务的状态已经变化，请看列表中的最新状态。") : why);
        }
    }
    // A stop request shows as pending first, as the reply made it: a worker that stopped at once
    // would otherwise skip what the click did. The next refresh shows what followed.
    if (!is_stopping_phase(requested.phase)) return;
    for (int row = 0; row < jobs_tree->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = jobs_tree->topLevelItem(row);
        if (item->data(0, Qt::UserRole).toString().toStdString() != id) continue;
        item->setText(1, qtext(job_state_label(requested)));
        // The copy in job_rows must change with the row's text, since the detail line and the
        // buttons are filled from it.
        for (auto& [key, shown] : job_rows)
            if (key == id) shown = requested;
        _update_job_detail();
        _update_job_buttons();
        break;
    }
}

// Removes the job at once if nothing is lost by it, and asks first if it is running or has
// unfinished data on disk.
void NativeApplication::_remove_job(const std::string& id, const JobRecord& job) {
    const std::string title_text = title_of(job);
    // Captures id and title by value: it may run after the dialog has closed, when the references
    // passed in can be gone because a refresh rebuilt job_rows.
    const auto remove = [this, id, title_text] {
        ControlReply reply;
        try {
            reply = jobs.control(JobAction::remove, id);
        } catch (const std::exception& error) {
            _show_error(error);
            return;
        }
        if (reply.deleted) {
            _set_notice("", text::translate("Notices", "任务已移除"), title_text);
        } else {
            // A running job goes once its worker has stopped; the notice follows it.
            _set_notice("busy", text::translate("Notices", "正在移除"), title_text);
            // The job is still in the list at this point. Once it is gone, _announce_job_changes
            // finds this id missing and posts the final notice.
            announced_job = id;
        }
        _refresh_jobs(false);
    };
    // Data on disk that a removal destroys: what a running, paused, cut-off or failed job fetched.
    const std::uintmax_t held = jobs.partial_bytes(id);
    // State and size are those at the time of the question. The job may have moved on before the
    // answer, so `remove` goes by the reply to tell what happened.
    const bool running = job.state == JobState::running;
    if (held == 0 && !running) {
        remove();
        return;
    }
    const QString held_text = qtext(bytes_text(static_cast<double>(held)));
    QString note;
    if (running && held > 0)
        note = translate("Downloads", "「%1」会停止下载，已下载的 %2 未完成数据会被删除，之后不能再接着下载。"
                                      "已下载完成的文件不受影响。");
    else if (running)
        note = translate("Downloads", "「%1」会停止下载，并从列表中移除。已下载完成的文件不受影响。");
    else
        note = translate("Downloads", "「%1」已下载的 %2 未完成数据会被删除，之后不能再接着下载。"
                                      "已下载完成的文件不受影响。");
    // Passing both values in one call fills them in a single pass, so a title that contains "%2"
    // is not mistaken for a placeholder. The text for a running job without data has no second
    // placeholder.
    note = running && held == 0 ? note.arg(qtext(title_text)) : note.arg(qtext(title_text), held_text);
    _ask(translate("Downloads", "移除下载任务"), translate("Downloads", "移除这个下载任务？"), note,
         translate("Downloads", "移除并删除数据"), translate("Downloads", "保留"), remove);
}

// Builds a question with two buttons and returns the dialog without waiting for the answer.
// Exactly one of the answers applies when it finishes, and closing it with Escape counts as no.
QDialog* NativeApplication::_ask(const QString& window_title, const QString& question, const QString& note,
                                 const QString& yes_text, const QString& no_text,
                                 std::function<void()> on_yes, std::function<void()> on_no) {
    auto [window, body] = _modal(window_title, "460x270");
    window->setObjectName("question");
    auto* layout = qobject_cast<QVBoxLayout*>(body->layout());
    add_dialog_head(layout, body, translate("Downloads", "下载任务"), question, note, 360, 0, 14);
    layout->addStretch(1);
    // The button commands hold a guarded pointer, which turns null once the dialog is deleted,
    // instead of a raw one that would be left dangling.
    QPointer<QDialog> guard(window);
    QPushButton* yes = _button(body, yes_text, [guard] {
        if (guard) guard->accept();
    });
    yes->setObjectName("question_yes");
    // The answer that changes nothing is the default and takes the keyboard focus.
    QPushButton* no = _button(
        body, no_text,
        [guard] {
            if (guard) guard->reject();
        },
        true);
    no->setObjectName("question_no");
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 18, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(yes);
    row->addWidget(no);
    layout->addLayout(row);
    no->setFocus(Qt::OtherFocusReason);
    // The callbacks are moved into the connection, which ends with the dialog as its context
    // object.
    QObject::connect(window, &QDialog::finished, window,
                     [window, on_yes = std::move(on_yes), on_no = std::move(on_no)](int result) {
                         // Deletion is deferred to the event loop, since the dialog is still
                         // sending its signal here.
                         window->deleteLater();
                         if (result == QDialog::Accepted) {
                             // Either callback may be empty; _remove_job passes none for no, as
                             // keeping the job needs no action.
                             if (on_yes) on_yes();
                         } else if (on_no) {
                             on_no();
                         }
                     });
    return window;
}

// Reacts to finished jobs alone and shows the file in its folder, as the "open" button does.
void NativeApplication::_job_activated(QTreeWidgetItem* item) {
    if (!item) return;
    const std::string id = item->data(0, Qt::UserRole).toString().toStdString();
    for (const auto& [key, job] : job_rows)
        if (key == id && job.state == JobState::done) {
            // _job_action works on the selection and not on an item passed to it, so the activated
            // row has to be selected first.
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
        const QString chosen = folder_picker(translate("Downloads", "选择下载目录"), start);
        // The picker returns an empty path when the user cancels, and the setting stays as it is.
        if (chosen.isEmpty()) return;
        // The label and the notice show the path the settings returned, so they match what is
        // stored.
        const std::string saved = text::from_path(settings.set_download_dir(platform, chosen.toStdString()));
        path_label->setText(qtext(saved));
        _set_notice("ok", text::translate("Notices", "下载目录已保存"), saved);
    } catch (const std::exception& error) {
        _show_error(error);
    }
}

// Opens the current platform's folder; a failure to find or open it is shown as an error.
void NativeApplication::_open_download_folder() {
    try {
        show_in_file_manager(settings.download_dir(platform), false);
    } catch (const std::exception& error) {
        _show_error(error);
    }
}

}  // namespace orvanta::ui
