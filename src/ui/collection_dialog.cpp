// The collection dialog: a list link (a 合集, favourites, an uploader, a playlist, the parts of a
// video) read page by page into a checkbox list, the entries picked by hand or by range under one
// quality rule, and queued as jobs that read their streams when their turn comes.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "batch/collection_queue.hpp"
#include "config/identity.hpp"
#include "engines/collection_lister.hpp"
#include "ui/dialog_parts.hpp"
#include "ui/dialog_texts.hpp"
#include "ui/formatters.hpp"
#include "ui/native_application.hpp"
#include "ui/platform_ui.hpp"
#include "ui/qt_text.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"
#include "util/errors.hpp"
#include "util/item_ranges.hpp"
#include "util/text.hpp"

namespace orvanta::ui {

namespace {

// The quality list's last entry: the sound alone of every chosen video.
constexpr int AUDIO_ONLY_RULE = -1;

// Indices into the tree's columns. COLUMNS comes last and so equals 4, the number of real columns,
// which sizes the tree and bounds the loops over columns. The header labels and the widths in
// build follow this same order.
enum Column { NUMBER, TITLE, DURATION, STATE, COLUMNS };

// Lives as a child of its window: the listing it started is stopped when the window goes, and work
// still running finds it gone through a QPointer.
class CollectionDialog : public QObject {
    // Gives the class its own tr context without a meta-object of its own; the class declares no
    // signals or slots, and its connections run lambdas.
    Q_DECLARE_TR_FUNCTIONS(CollectionDialog)

  public:
    CollectionDialog(NativeApplication& app, CollectionLink link, QDialog* window, QFrame* body)
        : QObject(window), app_(app), link_(std::move(link)), window_(window) {
        // The widgets come first, because the callbacks that start_listing sets up write to the
        // heading, the status and the list.
        build(body);
        start_listing();
    }
    // This only raises the flag. Callbacks that arrive afterwards find their QPointer null and do
    // nothing.
    ~CollectionDialog() override { stop_.request_stop(); }

  private:
    void build(QFrame* body);
    void start_listing();
    // A page arrived: the header now, the new rows a few hundred per turn of the event loop, so
    // that a list of thousands never holds the window up.
    void add_page(const Collection& so_far, std::vector<CollectionEntry> entries);
    // Turns the entries between shown_ and the end of collection_.entries into rows, one batch per
    // call, and schedules itself again while some are left.
    void add_rows();
    // The listing's end as the status says it, once every row is shown.
    void show_end();
    // The end and the failure only record their outcome while rows are still pending; the last
    // batch of add_rows then calls show_end.
    void listing_ended(const Collection& collection);
    void listing_failed(const std::string& message);
    void set_status(const QString& message, std::string_view color);
    // Ticks rows: every available one, none, the opposite, or those the range names.
    void check_all(Qt::CheckState state);
    void invert();
    void check_range();
    // Recounts the ticked rows and sets the summary text and the queue button from them. Bulk
    // changes block the tree's signals and call this once at the end.
    void update_selection();
    std::vector<std::int64_t> chosen() const;
    void queue();

    NativeApplication& app_;
    const CollectionLink link_;
    QDialog* window_;
    // One source for both ways of stopping: the stop button and the destructor. The listing holds
    // a token from it.
    std::stop_source stop_;
    // Entries are only ever appended, so entry i keeps its place and belongs to row i of the tree.
    // The selection and the queue both depend on that.
    Collection collection_;  // as far as it was read
    // Never above collection_.entries.size(); the difference between the two is what still waits
    // for rows.
    std::size_t shown_ = 0;  // entries that have their row
    // True while a timer turn of add_rows is scheduled. It keeps a page arriving in between from
    // starting a second chain of turns.
    bool rows_pending_ = false;
    bool ended_ = false;  // the listing ended (or failed); the status says so once the rows are in
    // Empty means that the listing did not fail; show_end tests it before anything else.
    std::string failure_;
    bool listing_ = true;
    // Set from the moment the jobs are handed over until that fails. Ticks or pages changing
    // meanwhile cannot enable the queue button again, since update_selection reads this flag.
    bool queuing_ = false;

    QLabel* heading_ = nullptr;
    QLabel* owner_ = nullptr;
    QLabel* status_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QLineEdit* range_ = nullptr;
    QComboBox* quality_ = nullptr;
    // Stays null on every platform but YouTube; queue then falls back to "mp4".
    QComboBox* container_ = nullptr;
    QLabel* selection_ = nullptr;
    QPushButton* stop_button_ = nullptr;
    QPushButton* queue_ = nullptr;
};

// The total is shown only when the listing knows it: 40 entries read of 120 give "已读取 40 / 120",
// and without a total just "已读取 40".
QString count_text(const Collection& collection) {
    const auto read = static_cast<qlonglong>(collection.entries.size());
    if (!collection.total) return CollectionDialog::tr("已读取 %1").arg(read);
    return CollectionDialog::tr("已读取 %1 / %2").arg(read).arg(static_cast<qlonglong>(*collection.total));
}

// The quality rules of the list, as the quality box names them.
QString rule_name(QualityRule rule) {
    switch (rule) {
        case QualityRule::up_to_1080:
            return CollectionDialog::tr("最高 1080P");
        case QualityRule::up_to_720:
            return CollectionDialog::tr("最高 720P");
        // Leaves the switch for the shared return below, which also serves as the name for any
        // value not listed here.
        case QualityRule::best:
            break;
    }
    return CollectionDialog::tr("最高画质");
}

void CollectionDialog::build(QFrame* body) {
    const Platform platform = collection_platform(link_.kind);
    // The body has to come with a QVBoxLayout already set; with another layout, or none, the cast
    // yields null and the next line would use it.
    auto* layout = qobject_cast<QVBoxLayout*>(body->layout());
    layout->addWidget(
        make_dialog_label(body, qtext(platform_ui(platform_key(platform))->kicker),
                          {.face = Face::S, .points = 8, .bold = true, .color = COLORS.purple}));
    heading_ = make_dialog_label(body, tr("正在读取列表…"), {.face = Face::Y, .points = 17, .bold = true});
    heading_->setObjectName("collection_title");
    add_with_margins(layout, heading_, 0, 4, 0, 2);
    owner_ = make_dialog_label(body, QString(), {.face = Face::Y, .points = 8, .color = COLORS.muted});
    add_with_margins(layout, owner_, 0, 0, 0, 8);

    auto* tools = new QHBoxLayout;
    tools->setContentsMargins(0, 0, 0, 8);
    tools->setSpacing(7);
    tools->addWidget(make_button(body, tr("全选"), [this] { check_all(Qt::Checked); }));
    tools->addWidget(make_button(body, tr("全不选"), [this] { check_all(Qt::Unchecked); }));
    tools->addWidget(make_button(body, tr("反选"), [this] { invert(); }));
    tools->addSpacing(12);
    range_ = new QLineEdit(body);
    range_->setObjectName("collection_range");
    range_->setFont(ui_font(Face::Y, 9));
    range_->setPlaceholderText(tr("按序号选择，如 1-3,7,10-"));
    range_->setMinimumWidth(190);
    QObject::connect(range_, &QLineEdit::returnPressed, this, [this] { check_range(); });
    tools->addWidget(range_);
    tools->addWidget(make_button(body, tr("选择"), [this] { check_range(); }));
    tools->addStretch(1);
    status_ = make_dialog_label(body, tr("正在读取…"),
                                {.face = Face::Y, .points = 8, .bold = true, .color = COLORS.purple});
    status_->setObjectName("collection_status");
    status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    tools->addWidget(status_);
    layout->addLayout(tools);

    auto* list_frame = new QFrame(body);
    list_frame->setProperty("card", true);
    auto* list_box = new QHBoxLayout(list_frame);
    list_box->setContentsMargins(1, 1, 1, 1);
    list_ = new QTreeWidget(list_frame);
    list_->setObjectName("collection_tree");
    list_->setProperty("table", true);
    list_->setColumnCount(COLUMNS);
    list_->setHeaderLabels({tr("序号"), tr("标题"), tr("时长"), tr("状态")});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);  // thousands of rows lay out without measuring each
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setFont(ui_font(Face::Y, 9));
    list_->header()->setFont(ui_font(Face::Y, 9, true));
    list_->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list_->header()->setStretchLastSection(false);
    // Starting widths in the order of Column. The title column is set to stretch just below, so
    // its 520 gives way to whatever the other three leave over.
    const int widths[] = {90, 520, 90, 130};
    for (int column = 0; column < COLUMNS; ++column) list_->setColumnWidth(column, widths[column]);
    list_->header()->setSectionResizeMode(TITLE, QHeaderView::Stretch);
    list_->setMinimumHeight(34 * 8 + list_->header()->sizeHint().height());
    // Ticks live in the NUMBER column alone, so changes to other columns need no recount. This
    // path serves a single row ticked by hand; the bulk operations block the signal.
    QObject::connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
        if (column == NUMBER) update_selection();
    });
    list_box->addWidget(list_);
    layout->addWidget(list_frame, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 10, 0, 0);
    footer->setSpacing(0);
    footer->addWidget(
        make_dialog_label(body, tr("画质"), {.face = Face::Y, .points = 8, .color = COLORS.muted}));
    footer->addSpacing(7);
    quality_ = new QComboBox(body);
    quality_->setObjectName("collection_quality");
    quality_->setFont(ui_font(Face::Y, 9));
    // Each entry carries its rule as an integer in the item data, which queue casts back. The
    // audio entry below carries -1 instead and must be tested for before that cast.
    for (const QualityRule rule : {QualityRule::best, QualityRule::up_to_1080, QualityRule::up_to_720})
        quality_->addItem(rule_name(rule), static_cast<int>(rule));
    quality_->addItem(tr("仅音频"), AUDIO_ONLY_RULE);
    footer->addWidget(quality_);
    if (platform == Platform::youtube) {
        footer->addSpacing(14);
        footer->addWidget(
            make_dialog_label(body, tr("格式"), {.face = Face::Y, .points = 8, .color = COLORS.muted}));
        footer->addSpacing(7);
        container_ = new QComboBox(body);
        container_->setObjectName("collection_container");
        container_->setFont(ui_font(Face::Y, 9));
        container_->addItems({QStringLiteral("MP4"), QStringLiteral("MKV")});
        footer->addWidget(container_);
    }
    footer->addSpacing(14);
    selection_ = make_dialog_label(body, tr("已选 %n 个", nullptr, 0),
                                   {.face = Face::Y, .points = 8, .color = COLORS.muted});
    selection_->setObjectName("collection_selection");
    footer->addWidget(selection_, 1);
    // The button only asks. The rows read so far stay, and the status changes when the listing
    // reports its end, at which point show_end hides the button.
    stop_button_ = make_button(body, tr("停止读取"), [this] { stop_.request_stop(); });
    stop_button_->setObjectName("collection_stop");
    footer->addWidget(stop_button_);
    footer->addSpacing(8);
    footer->addWidget(make_button(body, tr("关闭"), [window = window_] { window->close(); }));
    footer->addSpacing(8);
    queue_ = make_button(
        body, tr("加入下载列表"), [this] { queue(); }, true);
    queue_->setObjectName("collection_queue");
    // Nothing is ticked yet; update_selection enables the button once a chosen row exists.
    queue_->setEnabled(false);
    footer->addWidget(queue_);
    layout->addLayout(footer);
}

void CollectionDialog::set_status(const QString& message, std::string_view color) {
    status_->setText(message);
    set_label_color(status_, color);
}

void CollectionDialog::start_listing() {
    const QPointer<CollectionDialog> guard(this);
    ListingOptions options;
    options.stop = stop_.get_token();
    // Pages reach the dialog as they arrive: only the new entries travel, the rows already shown stay.
    options.on_page = [post = app_.poster(), guard](const ListingProgress& progress) {
        // The header carries the title, owner, kind and total without the entries gathered so far.
        // The new entries are copied into a vector of their own, so the posted call owns all it
        // needs after the progress report is gone.
        Collection header = progress.collection;
        header.entries.clear();
        std::vector<CollectionEntry> entries(progress.new_entries.begin(), progress.new_entries.end());
        post([guard, header = std::move(header), entries = std::move(entries)]() mutable {
            if (guard) guard->add_page(header, std::move(entries));
        });
    };
    app_._async(
        [services = app_.services, link = link_, options = std::move(options)] {
            return list_collection(link, services->parser.tools, options);
        },
        [guard](const Collection& collection) {
            if (guard) guard->listing_ended(collection);
        },
        [guard](std::exception_ptr error) {
            if (guard) guard->listing_failed(error_message(error));
        });
}

void CollectionDialog::add_page(const Collection& so_far, std::vector<CollectionEntry> entries) {
    // Fields are copied one by one because so_far arrives from page reports with its entries
    // cleared; assigning it whole would drop the entries already gathered. The end and the stop
    // reason are left to listing_ended.
    collection_.kind = so_far.kind;
    collection_.id = so_far.id;
    collection_.title = so_far.title;
    collection_.owner = so_far.owner;
    collection_.total = so_far.total;
    heading_->setText(qtext(so_far.title.empty() ? collection_folder_name(so_far) : so_far.title));
    owner_->setText(so_far.owner.empty() ? QString() : tr("作者：%1").arg(qtext(so_far.owner)));
    for (CollectionEntry& entry : entries) collection_.entries.push_back(std::move(entry));
    // With a turn already scheduled the entries just wait: that turn compares shown_ with the
    // grown list and picks them up.
    if (!rows_pending_) add_rows();
}

void CollectionDialog::add_rows() {
    constexpr std::size_t ROWS_PER_TURN = 250;
    // Cleared first, because this call is the scheduled turn itself or none was pending; it is set
    // again below if entries remain.
    rows_pending_ = false;
    // With 600 entries the turns end at 250, 500 and then min(600, 750) = 600.
    const std::size_t end = std::min(collection_.entries.size(), shown_ + ROWS_PER_TURN);
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<int>(end - shown_));
    for (; shown_ < end; ++shown_) {
        const CollectionEntry& entry = collection_.entries[shown_];
        auto* row = new QTreeWidgetItem(QStringList{
            qtext(entry_number(entry.index, 1)),
            qtext(entry.title),
            entry.duration ? qtext(seconds_text(*entry.duration)) : QStringLiteral("—"),
            entry.available ? tr("可下载") : qtext(entry.unavailable_reason),
        });
        row->setToolTip(TITLE, qtext(entry.title));
        if (entry.available) {
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
            // Available rows start out ticked, so queuing straight away takes every one shown. The
            // tick is set before the row joins the tree and therefore raises no itemChanged; the
            // update_selection call below counts it.
            row->setCheckState(NUMBER, Qt::Checked);
        } else {
            // Listed so that the numbering matches the site, never queued.
            row->setFlags(row->flags() & ~Qt::ItemIsUserCheckable & ~Qt::ItemIsEnabled);
            for (int column = 0; column < COLUMNS; ++column)
                row->setForeground(column, QBrush(QColor(qcolor(COLORS.dim))));
        }
        rows.append(row);
    }
    {
        const QSignalBlocker quiet(list_);
        list_->addTopLevelItems(rows);
    }
    if (shown_ < collection_.entries.size()) {
        rows_pending_ = true;
        const QPointer<CollectionDialog> guard(this);
        // A zero timer runs on a later pass of the event loop, so painting and clicks get their
        // turn between batches. With this as its context, it does not fire once the dialog is
        // destroyed.
        QTimer::singleShot(0, this, [guard] {
            if (guard) guard->add_rows();
        });
    }
    update_selection();
    // Three cases: the listing ended and all rows are in, so the end is shown; it is still
    // reading, so the count is shown; or it ended with rows pending, and the status is left alone
    // until the last batch.
    if (ended_ && !rows_pending_)
        show_end();
    else if (!ended_)
        set_status(count_text(collection_), COLORS.purple);
}

void CollectionDialog::listing_ended(const Collection& collection) {
    // Rows that came with the end but not through a page report (a listing of one answer).
    if (collection.entries.size() > collection_.entries.size()) {
        std::vector<CollectionEntry> rest(
            collection.entries.begin() + static_cast<std::ptrdiff_t>(collection_.entries.size()),
            collection.entries.end());
        add_page(collection, std::move(rest));
    }
    // Stored before ended_ is set and after add_page. Were ended_ set earlier, add_rows could call
    // show_end from inside add_page and judge the end by values not stored yet.
    collection_.end = collection.end;
    collection_.stopped_reason = collection.stopped_reason;
    ended_ = true;
    if (!rows_pending_) show_end();
}

void CollectionDialog::listing_failed(const std::string& message) {
    failure_ = message;
    ended_ = true;
    if (!rows_pending_) show_end();
}

// Runs once the outcome is known and no rows are pending. The order of the tests matters: a
// failure outranks a stop reason, which outranks an empty list, so only a listing with none of
// these is reported as read in full.
void CollectionDialog::show_end() {
    listing_ = false;
    stop_button_->hide();
    if (!failure_.empty()) {
        // If pages arrived before the failure, the heading keeps the list's title and the rows
        // stay usable.
        if (collection_.entries.empty()) heading_->setText(tr("无法读取列表"));
        set_status(qtext(failure_), COLORS.red);
    } else if (!collection_.stopped_reason.empty()) {
        // A stop by request is shown in yellow, any other early end in red.
        set_status(qtext(collection_.stopped_reason),
                   collection_.end == ListingEnd::cancelled ? COLORS.yellow : COLORS.red);
    } else if (collection_.entries.empty()) {
        set_status(tr("列表中没有视频。"), COLORS.yellow);
    } else {
        set_status(tr("已读取全部 %n 个", nullptr, count_of(collection_.entries.size())), COLORS.green);
    }
    update_selection();
}

void CollectionDialog::check_all(Qt::CheckState state) {
    {
        // Without the blocker each changed row would raise itemChanged and recount the whole list,
        // making the work grow with the square of the row count. The inner scope lifts the block
        // before the single recount.
        const QSignalBlocker quiet(list_);
        for (int i = 0; i < list_->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = list_->topLevelItem(i);
            if (row->flags() & Qt::ItemIsUserCheckable) row->setCheckState(NUMBER, state);
        }
    }
    update_selection();
}

void CollectionDialog::invert() {
    {
        const QSignalBlocker quiet(list_);
        for (int i = 0; i < list_->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = list_->topLevelItem(i);
            if (!(row->flags() & Qt::ItemIsUserCheckable)) continue;
            // Rows that cannot be ticked were skipped above; setting a state on one would give it
            // a tick that chosen would count.
            row->setCheckState(NUMBER, row->checkState(NUMBER) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        }
    }
    update_selection();
}

void CollectionDialog::check_range() {
    // The range is resolved against the rows present now. While 250 of 600 entries have rows, an
    // open end such as "10-" can reach no further than row 250.
    const int count = list_->topLevelItemCount();
    if (count == 0) return;
    std::vector<std::int64_t> indices;
    try {
        // Parsed before any tick is touched, so a range that cannot be read shows its message and
        // leaves the selection as it was.
        indices = item_ranges(range_->text().toStdString(), count);
    } catch (const std::exception& error) {
        set_status(qtext(error.what()), COLORS.yellow);
        return;
    }
    {
        const QSignalBlocker quiet(list_);
        // The range replaces the selection instead of adding to it: everything is cleared first,
        // then the named rows are ticked.
        for (int i = 0; i < count; ++i) {
            QTreeWidgetItem* row = list_->topLevelItem(i);
            if (row->flags() & Qt::ItemIsUserCheckable) row->setCheckState(NUMBER, Qt::Unchecked);
        }
        for (const std::int64_t index : indices) {
            // The range counts from 1 and the tree from 0, so index 7 is row 6. item_ranges must
            // keep its results within 1 to count, as topLevelItem returns null outside the tree.
            QTreeWidgetItem* row = list_->topLevelItem(static_cast<int>(index - 1));
            if (row->flags() & Qt::ItemIsUserCheckable) row->setCheckState(NUMBER, Qt::Checked);
        }
    }
    update_selection();
}

// Returns positions counted from 1, in list order, taken from the row's place in the tree and not
// from the number shown in it. The first row gives 1, and callers subtract 1 to reach the entry.
std::vector<std::int64_t> CollectionDialog::chosen() const {
    std::vector<std::int64_t> indices;
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (list_->topLevelItem(i)->checkState(NUMBER) == Qt::Checked) indices.push_back(i + 1);
    return indices;
}

void CollectionDialog::update_selection() {
    const std::vector<std::int64_t> indices = chosen();
    double seconds = 0;
    for (const std::int64_t index : indices) {
        const CollectionEntry& entry = collection_.entries[static_cast<std::size_t>(index - 1)];
        // Entries without a duration add nothing, and a NaN or infinite one is left out because it
        // would spoil the whole sum. The total shown can therefore cover fewer videos than the
        // count beside it.
        if (entry.duration && std::isfinite(*entry.duration)) seconds += *entry.duration;
    }
    const int count = count_of(indices.size());
    selection_->setText(seconds > 0
                            ? tr("已选 %n 个，共 %1", nullptr, count).arg(qtext(seconds_text(seconds)))
                            : tr("已选 %n 个", nullptr, count));
    // The button needs both a chosen row and no hand-over in progress.
    queue_->setEnabled(!indices.empty() && !queuing_);
}

void CollectionDialog::queue() {
    const std::vector<std::int64_t> indices = chosen();
    // Repeats the button's own conditions, so a call at the wrong moment queues nothing.
    if (indices.empty() || queuing_) return;
    // The kind is filled in by now: a ticked row exists only after add_page has stored it.
    const Platform platform = collection_platform(collection_.kind);
    // The sound alone takes the best track; everything else the platform's extras choice adds.
    const bool audio_only = quality_->currentData().toInt() == AUDIO_ONLY_RULE;
    // The audio entry's -1 is no QualityRule, so it is replaced by best here; the choice of sound
    // alone travels in the extras instead.
    const auto rule = audio_only ? QualityRule::best : static_cast<QualityRule>(quality_->currentData().toInt());
    DownloadExtras extras = app_.settings.download_extras(platform_key(platform));
    if (audio_only) extras.audio_only = AudioOnly::m4a;
    const std::string container = container_ ? container_->currentText().toLower().toStdString() : "mp4";
    CollectionPick pick;
    try {
        // Works on what has been read so far; queuing does not wait for the listing to end. If the
        // pick throws, nothing has been queued or locked yet, and the user can change the choice
        // and try again.
        pick = pick_collection_entries(collection_, indices, rule, container,
                                       app_.settings.download_dir(platform_key(platform)));
    } catch (const std::exception& error) {
        set_status(qtext(error.what()), COLORS.red);
        return;
    }
    // Every job of this batch gets the same extras: the platform's saved settings, with the audio
    // choice laid over them.
    for (ListedDownload& download : pick.downloads) download.extras = extras;
    queuing_ = true;
    queue_->setEnabled(false);
    set_status(tr("正在加入 %n 个下载任务", nullptr, count_of(pick.downloads.size())), COLORS.purple);
    const QPointer<CollectionDialog> guard(this);
    // The reply may come after the window has closed, and the notice and the job list must still
    // be updated. So the callback holds the application by pointer, and the title and the
    // unavailable count by value, and uses the guard only to close the window.
    NativeApplication* app = &app_;
    const std::string title = collection_folder_name(collection_);
    const std::size_t unavailable = pick.unavailable;
    app_._async([services = app_.services,
                 downloads = std::move(pick.downloads)] { return services->jobs.enqueue(downloads); },
                [guard, app, title, unavailable](const EnqueueReply& reply) {
                    // Each clause carries its own count, and its own separator in front of it.
                    QString detail = tr("「%1」已加入 %n 个下载任务", nullptr, count_of(reply.jobs.size()))
                                         .arg(qtext(title));
                    if (reply.already_listed > 0)
                        detail += tr("，%n 个已在下载列表中，已跳过", nullptr, count_of(reply.already_listed));
                    if (unavailable > 0) detail += tr("，%n 个已失效", nullptr, count_of(unavailable));
                    const QString heading = reply.jobs.empty() ? tr("没有加入新任务") : tr("已加入下载");
                    app->_set_notice(reply.jobs.empty() ? "warn" : "ok", heading.toStdString(),
                                     tr("%1。", "the end of the queued summary").arg(detail).toStdString());
                    app->_refresh_jobs(false);
                    if (guard) guard->window_->close();
                },
                [guard](std::exception_ptr error) {
                    if (!guard) return;
                    // Must be cleared before update_selection, which would otherwise keep the
                    // button disabled. On success the flag stays set, as the window closes.
                    guard->queuing_ = false;
                    guard->set_status(qtext(error_message(error)), COLORS.red);
                    guard->update_selection();
                });
}

}  // namespace

void NativeApplication::_collection_dialog(const CollectionLink& link) {
    auto [window, body] = _modal(CollectionDialog::tr("合集与列表"), "980x680");
    // The window is passed on as the QObject parent and deletes the dialog object along with
    // itself, so no pointer is kept here. The listing starts inside the constructor.
    new CollectionDialog(*this, link, window, body);
}

}  // namespace orvanta::ui
