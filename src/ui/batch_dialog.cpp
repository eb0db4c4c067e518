// The batch dialog: many links of one platform pasted at once, parsed three at a time with one row
// per input, and the default download of every parsed row queued with one click.
#include <QApplication>
#include <QBrush>
#include <QClipboard>
#include <QColor>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "batch/batch.hpp"
#include "batch/batch_run.hpp"
#include "config/identity.hpp"
#include "engines/collection_links.hpp"
#include "ui/dialog_parts.hpp"
#include "ui/dialog_texts.hpp"
#include "ui/native_application.hpp"
#include "ui/platform_ui.hpp"
#include "ui/qt_text.hpp"
#include "ui/widgets.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"

namespace orvanta::ui {

namespace {

// Lives as a child of its window: everything it holds ends with the dialog, and work still running
// finds it gone through a QPointer.
class BatchDialog : public QObject {
    // Gives the class tr() without Q_OBJECT; the connections below use lambdas, so no slots are
    // needed. The free functions call BatchDialog::tr to share the same translation context.
    Q_DECLARE_TR_FUNCTIONS(BatchDialog)

  public:
    // The platform is copied and const, so the dialog keeps to the platform it was opened for,
    // whatever the application switches to later.
    BatchDialog(NativeApplication& app, std::string platform, QDialog* window, QFrame* body)
        : QObject(window), app_(app), platform_(std::move(platform)) {
        build(window, body);
    }

  private:
    void build(QDialog* window, QFrame* body);
    void set_status(const QString& message, std::string_view color);
    void set_working(bool working, bool downloads);
    void render(const std::string& id);
    void show_detail();
    // The status before a run: how many links the text holds and how many repeats were merged.
    void describe_input();
    void paste();
    void clear();
    void start();
    void queue_all();
    void apply(const std::string& id, const BatchRowChange& changes);
    void run_ended(bool downloads, const QString& message, std::string_view color);

    // Hands a row change from a worker thread to this dialog, if both the application and the dialog
    // still exist when it arrives.
    std::function<void(const std::string&, const BatchRowChange&)> publisher() {
        // The callback captures the poster and a QPointer, never this, because it may be called
        // after the dialog is gone. The id and the changes are copied into the posted call, since
        // the worker's references need not live until it runs. The guard is tested when the call
        // arrives, not when it is posted.
        return [post = app_.poster(), guard = QPointer<BatchDialog>(this)](const std::string& id,
                                                                           const BatchRowChange& changes) {
            post([guard, id, changes] {
                if (guard) guard->apply(id, changes);
            });
        };
    }

    // Held by reference, so the application must outlive the dialog.
    NativeApplication& app_;
    const std::string platform_;
    // Row ids in the order of the input. The maps can't give that order: they sort by text, which
    // puts "batch-10" before "batch-2".
    std::vector<std::string> order_;
    std::map<std::string, BatchRow> rows_;
    // The tree owns these items. The map has to be emptied whenever list_ is cleared, or its
    // pointers dangle.
    std::map<std::string, QTreeWidgetItem*> items_;
    // True during a parse run or a queueing run. start(), queue_all() and clear() return at once
    // while it is set, so the two kinds of run can't overlap in one dialog.
    bool working_ = false;

    // The widgets belong to their Qt parents; build() fills these pointers before it returns.
    QPlainTextEdit* input_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* paste_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPushButton* queue_ = nullptr;
    // Stays null on platforms other than YouTube, so test it before use.
    QComboBox* container_ = nullptr;
    QLabel* status_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QLabel* detail_ = nullptr;
};

// The neutral text of the detail line, set by build() and again by clear(); show_detail() replaces
// it once a row is selected.
QString detail_hint() {
    return BatchDialog::tr("选中条目后可查看输入地址或失败原因。");
}

// A link of another platform is not parsed here (its failure would only say that this platform found
// nothing): the row says where it belongs.
QString misplaced_message(const std::string& key) {
    // Only two keys are compared; any other key gets the Douyin text. A new platform needs its own
    // branch here and in window_title().
    if (key == "bilibili") return BatchDialog::tr("这是 B站链接，请在 B站页使用批量下载。");
    if (key == "youtube") return BatchDialog::tr("这是 YouTube 链接，请在 YouTube 页使用批量下载。");
    return BatchDialog::tr("这是抖音链接，请在抖音页使用批量下载。");
}

QString window_title(const std::string& key) {
    if (key == "bilibili") return BatchDialog::tr("B站视频批量解析");
    if (key == "youtube") return BatchDialog::tr("YouTube批量解析");
    return BatchDialog::tr("抖音视频批量解析");
}

// ", merged n repeated links", said after the count of links.
QString merged_clause(std::size_t merged) {
    return BatchDialog::tr("，已合并 %n 个重复链接", nullptr, count_of(merged));
}

QString failed_label() {
    return BatchDialog::tr("解析失败");
}

// Builds the dialog from top to bottom. The order matters beyond the layout: describe_input()
// writes to status_, so it must not run before that label exists.
void BatchDialog::build(QDialog* window, QFrame* body) {
    const PlatformUi* ui = platform_ui(platform_);
    auto* layout = qobject_cast<QVBoxLayout*>(body->layout());

    layout->addWidget(make_dialog_label(
        body, qtext(ui->kicker), {.face = Face::S, .points = 8, .bold = true, .color = COLORS.purple}));

    auto* title_row = new QHBoxLayout;
    title_row->setContentsMargins(0, 4, 0, 10);
    title_row->addWidget(
        make_dialog_label(body, tr("批量解析与下载"), {.face = Face::Y, .points = 18, .bold = true}));
    title_row->addStretch(1);
    QLabel* limit = make_dialog_label(body, tr("一行一个，单次最多 %1 个").arg(MAX_BATCH_ITEMS),
                                      {.face = Face::Y, .points = 8, .color = COLORS.muted});
    auto* limit_box = new QVBoxLayout;
    limit_box->setContentsMargins(0, 8, 0, 0);
    limit_box->addWidget(limit, 0, Qt::AlignRight | Qt::AlignTop);
    title_row->addLayout(limit_box);
    layout->addLayout(title_row);

    auto* input_frame = new QFrame(body);
    input_frame->setObjectName("batch_input_frame");
    auto* input_box = new QHBoxLayout(input_frame);
    input_box->setContentsMargins(1, 1, 1, 1);
    input_ = new QPlainTextEdit(input_frame);
    input_->setObjectName("batch_input");
    input_->setFont(ui_font(Face::Y, 9));
    input_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    input_->setUndoRedoEnabled(true);
    input_->setFrameShape(QFrame::NoFrame);
    input_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    input_->document()->setDocumentMargin(0);
    const QFontMetrics metrics(input_->font());
    // Four lines of text plus 22 pixels: a line spacing of 17 gives 68 + 22 = 90.
    input_->setFixedHeight(metrics.lineSpacing() * 4 + 20 + 2);
    input_box->addWidget(input_);
    layout->addWidget(input_frame);
    // Starts with the link from the main window's entry, if there is one. The text is set before
    // textChanged is connected, because the handler would otherwise use status_ while it is still
    // null.
    const std::string link = text::trim(app_.url_entry->text().toStdString());
    if (!link.empty()) input_->setPlainText(qtext(link));
    QObject::connect(input_, &QPlainTextEdit::textChanged, this, [this] { describe_input(); });

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(0, 10, 0, 10);
    controls->setSpacing(0);
    start_ = make_button(
        body, tr("开始批量解析"), [this] { start(); }, true);
    paste_ = make_button(body, tr("粘贴"), [this] { paste(); });
    clear_ = make_button(body, tr("清空"), [this] { clear(); });
    controls->addWidget(start_);
    controls->addSpacing(7);
    controls->addWidget(paste_);
    controls->addSpacing(7);
    controls->addWidget(clear_);
    // Only YouTube offers a choice of container; for the other platforms queue_all() uses "mp4".
    if (platform_ == "youtube") {
        controls->addSpacing(22);
        controls->addWidget(
            make_dialog_label(body, tr("输出格式"), {.face = Face::Y, .points = 8, .color = COLORS.muted}));
        controls->addSpacing(7);
        container_ = new QComboBox(body);
        container_->setObjectName("batch_container");
        container_->setFont(ui_font(Face::Y, 9));
        container_->addItems({QStringLiteral("MP4"), QStringLiteral("MKV")});
        container_->setMinimumContentsLength(8);
        container_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        controls->addWidget(container_);
    }
    status_ = make_dialog_label(body, tr("等待输入"),
                                {.face = Face::Y, .points = 8, .bold = true, .color = COLORS.muted});
    status_->setObjectName("batch_status");
    status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    controls->addWidget(status_, 1);
    layout->addLayout(controls);
    // The prefilled link was set before the handler was connected, so the status is brought up to
    // date by hand.
    describe_input();

    auto* list_frame = new QFrame(body);
    list_frame->setProperty("card", true);
    auto* list_box = new QHBoxLayout(list_frame);
    list_box->setContentsMargins(1, 1, 1, 1);
    list_ = new QTreeWidget(list_frame);
    list_->setObjectName("batch_tree");
    list_->setProperty("table", true);
    list_->setColumnCount(4);
    list_->setHeaderLabels({tr("输入内容"), tr("视频"), tr("状态"), tr("默认画质")});
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setFont(ui_font(Face::Y, 9));
    list_->header()->setFont(ui_font(Face::Y, 9, true));
    list_->header()->setMinimumSectionSize(70);
    list_->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list_->header()->setStretchLastSection(false);
    const int widths[] = {270, 330, 105, 105};
    for (int column = 0; column < 4; ++column) list_->setColumnWidth(column, widths[column]);
    // The two text columns share the spare width; state and quality keep theirs.
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(2, QHeaderView::Fixed);
    list_->header()->setSectionResizeMode(3, QHeaderView::Fixed);
    list_->setMinimumHeight(34 * 7 + list_->header()->sizeHint().height());
    QObject::connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { show_detail(); });
    list_box->addWidget(list_);
    layout->addWidget(list_frame, 1);

    detail_ = make_dialog_label(body, detail_hint(),
                                {.face = Face::Y,
                                 .points = 8,
                                 .color = COLORS.muted,
                                 .background = NOTICE_BG,
                                 .pad_x = 12,
                                 .pad_y = 9});
    detail_->setObjectName("batch_detail");
    detail_->setWordWrap(true);
    // The 24 matches the label's horizontal padding of 12 on both sides, which leaves 880 for the
    // text.
    detail_->setMaximumWidth(880 + 24);
    add_with_margins(layout, detail_, 0, 9, 0, 0);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 10, 0, 0);
    footer->setSpacing(0);
    footer->addStretch(1);
    // This button stays enabled during a run. The callbacks of a run check their guard for that
    // reason.
    footer->addWidget(make_button(body, tr("关闭"), [window] { window->close(); }));
    footer->addSpacing(8);
    queue_ = make_button(
        body, tr("全部加入下载队列"), [this] { queue_all(); }, true);
    // Nothing is parsed yet; run_ended() enables the button after a parse run with at least one
    // success.
    queue_->setEnabled(false);
    footer->addWidget(queue_);
    layout->addLayout(footer);

    input_->setFocus();
}

void BatchDialog::set_status(const QString& message, std::string_view color) {
    status_->setText(message);
    set_label_color(status_, color);
}

// Runs on each change of the text. It does nothing during a run, so the progress shown in the
// status line isn't overwritten.
void BatchDialog::describe_input() {
    if (working_) return;
    const std::string pasted = input_->toPlainText().toStdString();
    if (text::trim(pasted).empty()) {
        set_status(tr("等待输入"), COLORS.muted);
        return;
    }
    try {
        // The count is taken after merging: three different links with two repeats give
        // inputs.size() 3 and merged 2, and both numbers are shown. Text that extract_batch()
        // rejects by throwing is reported in yellow here; start() shows the same error in red.
        const BatchExtraction found = extract_batch(platform_, pasted);
        QString message = tr("已识别 %n 个链接", nullptr, count_of(found.inputs.size()));
        if (found.merged > 0) message += merged_clause(found.merged);
        set_status(message, COLORS.muted);
    } catch (const std::exception& error) {
        set_status(qtext(error.what()), COLORS.yellow);
    }
}

// The one place that locks and unlocks the controls. downloads says whether there is something to
// queue and counts only when working is false, so the queue button is off during a run whatever is
// passed.
void BatchDialog::set_working(bool working, bool downloads) {
    working_ = working;
    start_->setEnabled(!working);
    paste_->setEnabled(!working);
    clear_->setEnabled(!working);
    input_->setEnabled(!working);
    queue_->setEnabled(!working && downloads);
    if (container_) container_->setEnabled(!working);
}

// Redraws one row from its data. Both maps must already hold the id, because at() throws
// otherwise: start() fills them first, and apply() looks the id up before calling.
void BatchDialog::render(const std::string& id) {
    const BatchRow& row = rows_.at(id);
    QTreeWidgetItem* item = items_.at(id);
    const std::string& title = row.title;
    const std::string& label = row.label;
    const std::string& quality = row.quality;
    // The list shows shortened text only; show_detail() gives the full input.
    item->setText(0, qtext(shorten_text(row.raw, 46)));
    item->setText(1, title.empty() ? QStringLiteral("—") : qtext(shorten_text(title, 55)));
    item->setText(2, label.empty() ? tr("等待解析") : qtext(label));
    item->setText(3, quality.empty() ? QStringLiteral("—") : qtext(quality));
    // A failed row stands out in the list, not only in the detail line.
    const bool failed = row.state == "error";
    // The empty brush puts back the default colour, so a row that is no longer in error loses its
    // red.
    for (int column = 0; column < 4; ++column)
        item->setForeground(column, failed ? QBrush(QColor(qcolor(COLORS.red))) : QBrush());
}

// Finds the row through the id stored in the first column of the item. With no selection the line
// keeps its text. An error is shown in red in place of the input, so a failed row doesn't show its
// address here.
void BatchDialog::show_detail() {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) return;
    const auto row = rows_.find(selected.front()->data(0, Qt::UserRole).toString().toStdString());
    if (row == rows_.end()) return;
    const std::string& error = row->second.error;
    detail_->setText(qtext(error.empty() ? row->second.raw : error));
    set_label_color(detail_, error.empty() ? COLORS.muted : COLORS.red);
}

void BatchDialog::paste() {
    const QString clip = QApplication::clipboard()->text();
    if (clip.isEmpty()) {
        set_status(tr("剪贴板为空。"), COLORS.yellow);
        return;
    }
    // Replaces the whole input rather than adding to it, and setPlainText also drops the undo
    // history. The change signal then runs describe_input(), so the status needs no update here.
    input_->setPlainText(qtext(text::trim(clip.toStdString())));
    input_->setFocus();
}

void BatchDialog::clear() {
    if (working_) return;
    input_->clear();
    // Clearing the tree deletes its items, so items_ is emptied in the same step, together with
    // the rows and their order.
    list_->clear();
    order_.clear();
    rows_.clear();
    items_.clear();
    detail_->setText(detail_hint());
    set_label_color(detail_, COLORS.muted);
    set_status(tr("等待输入"), COLORS.muted);
    queue_->setEnabled(false);
}

// Sorts the inputs into three kinds: links that fail at once, list links that open their own
// dialog, and videos that go to the background run. A row is made for each of them, so the list
// shows the whole input.
void BatchDialog::start() {
    if (working_) return;
    BatchExtraction found;
    try {
        // Extraction comes before the old rows are dropped: when it throws, the earlier results
        // stay in the list.
        found = extract_batch(platform_, input_->toPlainText().toStdString());
    } catch (const std::exception& error) {
        set_status(qtext(error.what()), COLORS.red);
        return;
    }
    const std::vector<std::string>& inputs = found.inputs;
    list_->clear();
    order_.clear();
    rows_.clear();
    items_.clear();
    std::vector<std::pair<std::string, std::string>> items;
    std::set<std::string> others;  // the platforms that misplaced links belong to
    std::size_t misplaced = 0;
    std::vector<CollectionLink> lists;  // list links: each opens the choosing dialog of its entries
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // Ids count from 1, so the first input is "batch-1". The same id ties together the row,
        // the tree item and the changes the worker publishes.
        const std::string id = "batch-" + std::to_string(i + 1);
        rows_[id] = BatchRow{.raw = inputs[i]};
        auto* item = new QTreeWidgetItem(list_);
        item->setData(0, Qt::UserRole, qtext(id));
        items_[id] = item;
        order_.push_back(id);
        // An empty answer means no other platform was named for the link, and it goes on to the
        // list check.
        if (const std::string other = other_platform_of(platform_, inputs[i]); !other.empty()) {
            rows_[id].state = "error";
            rows_[id].label = failed_label().toStdString();
            rows_[id].error = misplaced_message(other).toStdString();
            others.insert(other);
            ++misplaced;
        } else {
            std::optional<CollectionLink> list;
            try {
                // If this throws, list stays empty and the row is in error. The state check
                // further down then keeps the link out of the run.
                list = collection_link(platform_, inputs[i]);
            } catch (const std::exception& error) {
                rows_[id].state = "error";
                rows_[id].label = failed_label().toStdString();
                rows_[id].error = error.what();
                ++misplaced;  // failed before the run, like a link of another platform
            }
            // A list link that also carries a video address is not opened as a list: it is parsed
            // like a single video.
            if (list && list->video_url.empty()) {
                rows_[id].state = "list";
                rows_[id].label = tr("已打开列表").toStdString();
                lists.push_back(*list);
            } else if (rows_[id].state != "error") {
                items.emplace_back(id, inputs[i]);
            }
        }
        render(id);
    }
    // The list dialogs open after the loop, when each input already has its row on screen.
    for (const CollectionLink& list : lists) app_._collection_dialog(list);
    // Only list links were left to handle, so no run starts and the queue button is switched off,
    // as the new rows hold nothing parsed.
    if (items.empty() && !lists.empty()) {
        set_status(tr("已打开 %n 个列表，请在列表中选择要下载的视频。", nullptr, count_of(lists.size())),
                   COLORS.purple);
        queue_->setEnabled(false);
        return;
    }
    if (items.empty()) {
        // Nothing of this platform: no run, only where the links belong.
        set_status(others.size() == 1 ? misplaced_message(*others.begin())
                                      : tr("这些链接属于其他平台，请在对应平台页使用批量下载。"),
                   COLORS.yellow);
        queue_->setEnabled(false);
        return;
    }
    // Locks the controls before the work is handed over; both end callbacks below unlock them
    // through run_ended().
    set_working(true, false);
    // Each clause carries its own count, and its own separator in front of it.
    QString status = tr("准备解析 %n 个视频", nullptr, count_of(items.size()));
    if (!lists.empty()) status += tr("，已打开 %n 个列表", nullptr, count_of(lists.size()));
    if (misplaced > 0) status += tr("，%n 个链接属于其他平台", nullptr, count_of(misplaced));
    if (found.merged > 0) status += merged_clause(found.merged);
    set_status(status, COLORS.purple);

    BatchRunCallbacks callbacks;
    callbacks.publish = publisher();
    // Sent the same way as the row changes: the text is copied, posted, and dropped if the dialog
    // is gone by then.
    callbacks.progress = [post = app_.poster(),
                          guard = QPointer<BatchDialog>(this)](const std::string& status) {
        post([guard, status] {
            if (guard) guard->set_status(qtext(status), COLORS.purple);
        });
    };
    const QPointer<BatchDialog> guard(this);
    // The worker gets its own copies and no pointer to the dialog. items is moved away here, so
    // its size had to be read for the status line above.
    app_._async([services = app_.services, platform = platform_, items = std::move(items),
                 callbacks] { return run_batch_parses(services->parser, platform, items, callbacks); },
                [guard, misplaced](const BatchRunSummary& summary) {
                    if (!guard) return;
                    const std::size_t succeeded = summary.succeeded;
                    // Links that failed before the run were not given to it and are added here.
                    // With 5 inputs, 1 of them misplaced, and 3 successes and 1 failure in the
                    // run, the line reads 3 succeeded and 2 failed.
                    const std::size_t failed = summary.failed + misplaced;
                    guard->run_ended(succeeded > 0,
                                     tr("解析完成：成功 %1，失败 %2").arg(succeeded).arg(failed),
                                     succeeded > 0 ? COLORS.green : COLORS.red);
                },
                [guard](std::exception_ptr error) {
                    // Reached when the run itself throws, not when a single row fails. The queue
                    // button stays off even if some rows were already parsed.
                    if (guard) guard->run_ended(false, qtext(error_message(error)), COLORS.red);
                });
}

// The common end of parse and queueing runs, after success as well as after an exception. A path
// that skipped it would leave the controls locked.
void BatchDialog::run_ended(bool downloads, const QString& message, std::string_view color) {
    set_working(false, downloads);
    set_status(message, color);
}

// Copies the parsed results out in the order of the input and queues them on a worker, which
// therefore never reads rows_ while the UI thread changes it.
void BatchDialog::queue_all() {
    if (working_) return;
    std::vector<std::pair<std::string, ParseResult>> parsed_items;
    for (const std::string& id : order_) {
        const BatchRow& row = rows_.at(id);
        // A row that was queued before has the state "queued" and no longer matches, so it isn't
        // taken twice.
        if (row.state == "success" && row.parsed) parsed_items.emplace_back(id, *row.parsed);
    }
    if (parsed_items.empty()) {
        set_status(tr("没有可加入下载队列的解析结果。"), COLORS.yellow);
        return;
    }
    // The combo's text becomes the container name in lower case: "MKV" gives "mkv".
    const std::string container = container_ ? container_->currentText().toLower().toStdString() : "mp4";
    set_working(true, false);
    set_status(tr("正在加入 %n 个下载任务", nullptr, count_of(parsed_items.size())), COLORS.purple);

    // The rows' texts are made here, on the UI thread, and handed to the worker.
    const std::string queued_label = tr("已加入队列").toStdString();
    const std::string unqueued_label = tr("加入失败").toStdString();
    const std::string failed_error = tr("加入下载队列失败。").toStdString();
    // A plain pointer, used only after the guard has shown that the dialog, and so the application
    // it refers to, still exists.
    NativeApplication* app = &app_;
    const QPointer<BatchDialog> guard(this);
    app_._async(
        [services = app_.services, platform = platform_, parsed_items, container, publish = publisher(),
         extras = app_.settings.download_extras(platform_), queued_label, unqueued_label, failed_error] {
            // Each video keeps what the platform's downloads keep (the result card's 附加内容).
            BatchQueueSummary summary =
                queue_batch_downloads(services->jobs, platform_of(platform), parsed_items, container, extras);
            // Rows change only after queue_batch_downloads() has returned with all results; until
            // then they keep their parsed state on screen. A failure without a text gets the
            // general one.
            for (const auto& [id, result] : summary.results) {
                if (result.job) {
                    publish(id, {.state = "queued", .label = queued_label, .error = ""});
                } else {
                    const std::string& error = result.error;
                    publish(id, {.state = "error",
                                 .label = unqueued_label,
                                 .error = error.empty() ? failed_error : error});
                }
            }
            return summary;
        },
        [guard, app](const BatchQueueSummary& summary) {
            // If the dialog was closed meanwhile, the job refresh and the notice below are skipped
            // too.
            if (!guard) return;
            const int queued = summary.queued;
            const int failed = summary.failed;
            // Passing false keeps the queue button off after queueing, even when some rows failed;
            // it takes another parse run to enable it.
            guard->run_ended(false, tr("已加入队列：%1，失败 %2").arg(queued).arg(failed),
                             queued > 0 ? COLORS.green : COLORS.red);
            app->_refresh_jobs(false);
            // One queued job is enough for the "ok" notice; "bad" appears only when none was
            // queued.
            app->_set_notice(queued > 0 ? "ok" : "bad",
                             (queued > 0 ? tr("批量任务已加入") : tr("批量下载失败")).toStdString(),
                             tr("成功加入 %n 个下载任务。", nullptr, queued).toStdString());
        },
        [guard](std::exception_ptr error) {
            if (guard) guard->run_ended(false, qtext(error_message(error)), COLORS.red);
        });
}

// Receives the row changes posted by both kinds of run. A change whose row no longer exists is
// dropped.
void BatchDialog::apply(const std::string& id, const BatchRowChange& changes) {
    const auto row = rows_.find(id);
    if (row == rows_.end()) return;
    // The namespace is needed: inside the class, a plain apply would find only this method, not
    // the function that merges the changes into the row.
    orvanta::apply(row->second, changes);
    render(id);
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    // New text in a selected row sends no selection signal, so the detail line is refreshed by
    // hand.
    if (!selected.isEmpty() && selected.front() == items_.at(id)) show_detail();
}

}  // namespace

void NativeApplication::_batch_dialog() {
    // The window's title depends on the current platform, and the same value is passed to the
    // dialog below.
    auto [window, body] = _modal(window_title(platform), "980x680");
    // Not leaked: the constructor makes the window its parent, and Qt deletes the object along
    // with it.
    new BatchDialog(*this, platform, window, body);
}

}  // namespace orvanta::ui
