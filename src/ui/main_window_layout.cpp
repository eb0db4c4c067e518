// The widget tree of the main window: sidebar with the platforms and the tool health, and the main
// area with header, download folder, link entry, notice bar, result card and job list.
#include <QComboBox>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QScrollArea>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "config/identity.hpp"
#include "ui/elided_label.hpp"
#include "ui/native_application.hpp"
#include "ui/platform_ui.hpp"
#include "ui/progress_delegate.hpp"
#include "ui/qt_text.hpp"
#include "ui/theme.hpp"
#include "ui/translations.hpp"

namespace orvanta::ui {

namespace {

// The tone is stored as a dynamic property, which style sheet rules can select on. Without text
// interaction a QLabel ignores mouse presses, so they travel on to the parent widget; a label
// inside a clickable box must not swallow the click. The parent owns the label.
QLabel* make_label(QWidget* parent, const QString& text, const char* tone, const QFont& font) {
    auto* label = new QLabel(text, parent);
    label->setProperty("tone", tone);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

// The counterpart of make_label for text of unknown length in a place of fixed height: `lines` is
// the most it may take up.
ElidedLabel* make_elided(QWidget* parent, const QString& text, int lines, const char* tone,
                         const QFont& font) {
    auto* label = new ElidedLabel(text, lines, parent);
    label->setProperty("tone", tone);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

// The object name is what an id selector in a style sheet matches; a frame made without one can be
// reached only by its type, its properties or its parents.
QFrame* make_frame(QWidget* parent, const char* name = nullptr) {
    auto* frame = new QFrame(parent);
    if (name) frame->setObjectName(name);
    return frame;
}

QFrame* make_card(QWidget* parent, const char* name) {
    QFrame* card = make_frame(parent, name);
    card->setProperty("card", true);
    return card;
}

// A box layout filling `parent`, with inner padding (left, top, right, bottom) and spacing.
template <typename Box>
Box* make_box(QWidget* parent, const QMargins& padding, int spacing) {
    // Passing the parent to the constructor installs the layout on it. A widget holds one layout
    // at a time, so this may be called once per parent.
    auto* box = new Box(parent);
    box->setContentsMargins(padding);
    box->setSpacing(spacing);
    return box;
}

// Adds `widget` to `layout` with outer spacing of its own (left, top, right, bottom).
void add_spaced(QBoxLayout* layout, QWidget* widget, int left, int top, int right, int bottom,
                int stretch = 0, Qt::Alignment alignment = {}) {
    // The wrapper carries the margins, since a box layout has a single spacing for its items and
    // no margin per widget. The alignment acts inside the wrapper, while the stretch decides how
    // much of the outer layout the wrapper gets. addLayout takes over the ownership of the
    // wrapper.
    auto* box = new QVBoxLayout;
    box->setContentsMargins(left, top, right, bottom);
    box->addWidget(widget, 0, alignment);
    layout->addLayout(box, stretch);
}

QComboBox* make_combo(QWidget* parent, int characters) {
    auto* combo = new QComboBox(parent);
    combo->setFont(ui_font(Face::Y, 9));
    // At least `characters` wide (plus padding and arrow); wider when an entry needs it, so that the
    // stream details are never cut.
    const QFontMetrics metrics(combo->font());
    // With a digit 7 pixels wide, 41 characters give 7 · 41 + 44 = 331 pixels. The font has to be
    // set before this, as the metrics are taken from it.
    combo->setMinimumWidth(metrics.horizontalAdvance(QLatin1Char('0')) * characters + 44);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo->setCursor(Qt::PointingHandCursor);
    // Where the box is narrower than its entry, the whole entry is a hover away.
    QObject::connect(combo, &QComboBox::currentTextChanged, combo,
                     [combo](const QString& text) { combo->setToolTip(text); });
    return combo;
}

}  // namespace

// Fills `root` from left to right: the sidebar at its fixed width, then the main area, whose
// stretch of 1 gives it the rest. `root` must exist by now and must not have a layout yet, so this
// runs once. The two builders called here also set the widget members, which stay unset until
// then.
void NativeApplication::_build_layout() {
    auto* grid = make_box<QHBoxLayout>(root, {0, 0, 0, 0}, 0);
    grid->addWidget(_build_sidebar());
    // On a short window the main area scrolls instead of squeezing its cards into each other.
    auto* scroll = new QScrollArea(root);
    scroll->setObjectName("main_scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    // The main area follows the size of the viewport, but is not made smaller than its minimum.
    // That is what lets it stretch on a tall window and scroll on a short one.
    scroll->setWidgetResizable(true);
    // With no horizontal bar, anything wider than the viewport would be out of reach. Long texts
    // in the main area therefore have to wrap, be cut or use an Ignored width policy.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of the widget, which _build_main created as a child of
    // `root`.
    scroll->setWidget(_build_main());
    grid->addWidget(scroll, 1);
}

// Stacks the brand, the platform buttons and the tool health in one column. On the way it fills
// nav_buttons, one entry per platform key, and the three health members, which start with the text
// for a check still running. The caller places the returned frame; `root` is already its parent.
QWidget* NativeApplication::_build_sidebar() {
    QFrame* sidebar = make_frame(root, "sidebar");
    sidebar->setFixedWidth(238);
    auto* column = make_box<QVBoxLayout>(sidebar, {1, 1, 1, 1}, 0);

    QFrame* brand = make_frame(sidebar, "brand");
    auto* brand_row = make_box<QHBoxLayout>(brand, {0, 0, 0, 0}, 12);
    QLabel* mark = make_label(brand, QStringLiteral("▥"), "text", ui_font(Face::SS, 18, true));
    mark->setObjectName("mark");
    mark->setAlignment(Qt::AlignCenter);
    const QFontMetrics mark_metrics(mark->font());
    // The size comes from the font, so the box grows with it: with digits 12 pixels wide and a
    // line height of 30, it is 12 · 3 + 4 = 40 by 34.
    mark->setFixedSize(mark_metrics.horizontalAdvance(QLatin1Char('0')) * 3 + 4, mark_metrics.height() + 4);
    brand_row->addWidget(mark);
    QFrame* names = make_frame(brand, "names");
    auto* names_column = new QVBoxLayout(names);
    names_column->setContentsMargins(0, 0, 0, 0);
    names_column->addWidget(make_label(names, qtext(APP_NAME), "text", ui_font(Face::Y, 14, true)));
    brand_row->addWidget(names, 1);
    add_spaced(column, brand, 22, 28, 22, 40);

    add_spaced(column, make_label(sidebar, translate("MainWindow", "视频平台"), "dim", ui_font(Face::Y, 8)),
               30, 0, 30, 10);

    QFrame* nav = make_frame(sidebar, "nav");
    auto* nav_column = make_box<QVBoxLayout>(nav, {0, 0, 0, 0}, 0);
    for (const PlatformUi& source : PLATFORM_UI) {
        // The result is dereferenced at once, so platform_ui has to find every key listed in
        // PLATFORM_UI.
        const PlatformUi& ui = *platform_ui(source.key);
        auto* button = new QPushButton(QString::fromStdString(nav_button_text(ui)), nav);
        button->setProperty("nav", true);
        button->setFont(ui_font(Face::Y, 9, true));
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoDefault(false);
        // The click comes long after the loop has ended, so the lambda holds a copy of the key.
        // The same key files the button in nav_buttons, which ties each button to the platform it
        // switches to.
        const std::string key = ui.key;
        QObject::connect(button, &QPushButton::clicked, button, [this, key] { switch_platform(key); });
        nav_buttons[key] = button;
        add_spaced(nav_column, button, 0, 3, 0, 3);
    }
    add_spaced(column, nav, 14, 0, 14, 0);
    // The stretch takes up the free height and so keeps the health box at the lower edge of the
    // sidebar.
    column->addStretch(1);

    // The tool health: what is wrong and what to do in two lines; a click shows the whole report.
    auto* bottom = new ClickableFrame(sidebar);
    bottom->setObjectName("health");
    bottom->setCursor(Qt::PointingHandCursor);
    bottom->on_click = [this] { _health_report_dialog(); };
    auto* bottom_row = make_box<QHBoxLayout>(bottom, {1, 1, 1, 1}, 0);
    health_dot = make_label(bottom, QStringLiteral("●"), "text", ui_font(Face::S, 9));
    // Yellow goes with the first text, which says that the check is running. The colour is in the
    // label's own style sheet, which wins over an inherited rule for its tone.
    health_dot->setStyleSheet("color: " + qcolor(COLORS.yellow) + ";");
    add_spaced(bottom_row, health_dot, 8, 12, 8, 12, 0, Qt::AlignVCenter);
    QFrame* health_text = make_frame(bottom, "health_text");
    auto* health_column = make_box<QVBoxLayout>(health_text, {0, 10, 0, 10}, 1);
    // One line each for title and detail: the box keeps its height whatever the check reports.
    health_title = make_elided(health_text, translate("MainWindow", "正在检查组件"), 1, "text",
                               ui_font(Face::Y, 8, true));
    health_detail =
        make_elided(health_text, translate("MainWindow", "请稍候…"), 1, "dim", ui_font(Face::Y, 7));
    health_column->addWidget(health_title);
    health_column->addWidget(health_detail);
    bottom_row->addWidget(health_text, 1);
    add_spaced(bottom_row, make_label(bottom, "v" + qtext(APP_VERSION), "dim", ui_font(Face::S, 7)), 8, 0, 8,
               0, 0, Qt::AlignVCenter);
    add_spaced(column, bottom, 18, 18, 18, 18);
    return sidebar;
}

// Builds the main area from top to bottom and connects each control to its method. Labels created
// with an empty text are only placed here; their content has to be set afterwards. `settings` must
// be ready before the call, because the clipboard switch and the speed limit take their first
// values from it.
QWidget* NativeApplication::_build_main() {
    QFrame* main = make_frame(root, "main");
    auto* rows = make_box<QVBoxLayout>(main, {42, 30, 42, 30}, 0);

    // Header: platform titles on the left, the three actions on the right.
    QFrame* header = make_frame(main, "header");
    auto* header_row = make_box<QHBoxLayout>(header, {0, 0, 0, 0}, 0);
    QFrame* titles = make_frame(header, "titles");
    auto* titles_column = make_box<QVBoxLayout>(titles, {0, 0, 0, 0}, 0);
    kicker = make_label(titles, "", "purple", ui_font(Face::S, 8, true));
    title = make_label(titles, "", "text", ui_font(Face::Y, 20, true));
    subtitle = make_label(titles, "", "muted", ui_font(Face::Y, 9));
    // A title longer than the room beside the actions (English at the smallest width) wraps instead
    // of pushing the actions out of the window.
    title->setWordWrap(true);
    subtitle->setWordWrap(true);
    titles_column->addWidget(kicker);
    add_spaced(titles_column, title, 0, 5, 0, 2);
    titles_column->addWidget(subtitle);
    // Only the titles have a stretch, so they get the spare width and the actions stay as wide as
    // their texts need.
    header_row->addWidget(titles, 1);
    header_row->addSpacing(16);
    QFrame* actions = make_frame(header, "actions");
    auto* actions_row = make_box<QHBoxLayout>(actions, {0, 0, 0, 0}, 8);
    update_button = _button(actions, translate("MainWindow", "检查更新"), [this] { _check_updates(true); });
    platform_action =
        _button(actions, translate("MainWindow", "平台设置"), [this] { _open_platform_dialog(); });
    settings_action = _button(actions, translate("SettingsDialog", "设置"), [this] { _settings_dialog(); });
    settings_action->setObjectName("settings_action");
    // YouTube's tab has its login beside the network settings.
    youtube_login_button =
        _button(actions, translate("MainWindow", "YouTube 登录"), [this] { _youtube_login_dialog(); });
    youtube_login_button->setObjectName("youtube_login");
    // A hidden widget takes no room in its row, so the other buttons close up.
    youtube_login_button->hide();
    open_folder = _button(actions, translate("MainWindow", "打开目录"), [this] { _open_download_folder(); });
    // The order of these calls is the order on screen. The login button stands second here
    // although it is created fourth.
    actions_row->addWidget(update_button);
    actions_row->addWidget(youtube_login_button);
    actions_row->addWidget(platform_action);
    actions_row->addWidget(settings_action);
    actions_row->addWidget(open_folder);
    header_row->addWidget(actions, 0, Qt::AlignRight | Qt::AlignVCenter);
    rows->addWidget(header);

    // Download folder of the platform shown.
    QFrame* path_row = make_frame(main, "path_row");
    auto* path_line = make_box<QHBoxLayout>(path_row, {0, 0, 0, 0}, 0);
    path_line->addWidget(make_label(path_row, translate("MainWindow", "保存至"), "dim", ui_font(Face::Y, 8)));
    path_label = make_label(path_row, "", "path", ui_font(Face::Y, 8));
    path_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    path_label->setMinimumWidth(1);
    // An Ignored policy drops the width of the text from the layout, which with the minimum of 1
    // lets the label shrink to almost nothing. A long path is then cut instead of widening the
    // main area; the stretch below hands it the room left in the row.
    path_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    add_spaced(path_line, path_label, 12, 0, 12, 0, 1);
    auto* change = new QPushButton(translate("MainWindow", "更改"), path_row);
    change->setObjectName("change");
    change->setFont(ui_font(Face::Y, 8));
    change->setCursor(Qt::PointingHandCursor);
    change->setAutoDefault(false);
    QObject::connect(change, &QPushButton::clicked, change, [this] { _choose_folder(); });
    path_line->addWidget(change);
    add_spaced(rows, path_row, 0, 24, 0, 10);

    // Link entry.
    QFrame* parse_card = make_card(main, "parse_card");
    // Four columns and three rows. Column 0 stretches and holds the label above the entry; the
    // switch and the button row each span columns 1 to 3; the hint in the last row spans all four.
    auto* parse_grid = new QGridLayout(parse_card);
    parse_grid->setContentsMargins(19, 16, 19, 16);
    parse_grid->setHorizontalSpacing(0);
    parse_grid->setVerticalSpacing(0);
    parse_grid->setColumnStretch(0, 1);
    input_label = make_label(parse_card, "", "muted", ui_font(Face::Y, 8));
    parse_grid->addWidget(input_label, 0, 0, Qt::AlignLeft);
    // The vertical spacing of the grid is zero, so the gap above the entry comes from this row: it
    // is at least 7 pixels taller than the label, which sits at its top.
    parse_grid->setRowMinimumHeight(0, input_label->sizeHint().height() + 7);
    parse_grid->setAlignment(input_label, Qt::AlignLeft | Qt::AlignTop);
    // Off by default: while on, a supported link copied anywhere is parsed here (never downloaded).
    clipboard_switch = new QCheckBox(translate("TrayAndClipboard", "监听剪贴板"), parse_card);
    clipboard_switch->setObjectName("clipboard_switch");
    clipboard_switch->setFont(ui_font(Face::Y, 8));
    clipboard_switch->setToolTip(translate(
        "TrayAndClipboard", "开启后，在任何地方复制的 B站、YouTube 或抖音链接会自动填入并解析；下载仍需点击确认"));
    // The stored choice is set before the signal is connected. In the other order, restoring a
    // switch that was on would call _set_watch_clipboard as if the user had clicked it.
    clipboard_switch->setChecked(settings.watch_clipboard());
    QObject::connect(clipboard_switch, &QCheckBox::toggled, clipboard_switch,
                     [this](bool on) { _set_watch_clipboard(on); });
    // The clipboard belongs to the application and can outlive this window; with the switch as
    // context object, the connection ends when the switch is destroyed. It is made whether the
    // switch is on or off.
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, clipboard_switch,
                     [this] { _clipboard_changed(); });
    parse_grid->addWidget(clipboard_switch, 0, 1, 1, 3, Qt::AlignRight | Qt::AlignTop);
    url_entry = new QLineEdit(parse_card);
    url_entry->setObjectName("url_entry");
    url_entry->setFont(ui_font(Face::Y, 10));
    // Enter in the field takes the same path as the parse button below.
    QObject::connect(url_entry, &QLineEdit::returnPressed, url_entry, [this] { _parse(); });
    parse_grid->addWidget(url_entry, 1, 0);
    paste_button = _button(
        parse_card, translate("MainWindow", "粘贴"), [this] { _paste(); }, false, 7);
    parse_button = _button(
        parse_card, translate("MainWindow", "开始解析"), [this] { _parse(); }, true, 9);
    batch_button = _button(
        parse_card, translate("MainWindow", "批量解析"), [this] { _batch_dialog(); }, false, 9);
    auto* entry_buttons = new QHBoxLayout;
    entry_buttons->setContentsMargins(10, 0, 0, 0);
    entry_buttons->setSpacing(0);
    entry_buttons->addWidget(paste_button);
    entry_buttons->addSpacing(10);
    entry_buttons->addWidget(parse_button);
    entry_buttons->addSpacing(10);
    entry_buttons->addWidget(batch_button);
    parse_grid->addLayout(entry_buttons, 1, 1, 1, 3);
    // Fixed keeps each button at the width it asks for, and Expanding lets it fill the height of
    // the row, so that the three line up with the entry.
    for (QPushButton* button : {paste_button, parse_button, batch_button})
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    input_hint = make_label(parse_card, "", "dim", ui_font(Face::Y, 7));
    auto* hint_box = new QVBoxLayout;
    hint_box->setContentsMargins(0, 8, 0, 0);
    hint_box->addWidget(input_hint);
    parse_grid->addLayout(hint_box, 2, 0, 1, 4);
    rows->addWidget(parse_card);

    // Notice bar.
    notice = make_frame(main, "notice");
    auto* notice_row = make_box<QHBoxLayout>(notice, {17, 9, 17, 9}, 11);
    notice_dot = make_label(notice, QStringLiteral("●"), "dim", ui_font(Face::S, 8));
    notice_row->addWidget(notice_dot, 0, Qt::AlignTop);
    QFrame* notice_text = make_frame(notice, "notice_text");
    auto* notice_column = make_box<QVBoxLayout>(notice_text, {0, 0, 0, 0}, 1);
    // One line of title and two of detail, whatever the message: the card and the list below never
    // move when a notice comes, changes or goes. What does not fit is cut and shown whole as tooltip.
    notice_title =
        make_elided(notice_text, translate("MainWindow", "等待链接"), 1, "text", ui_font(Face::Y, 9, true));
    notice_detail = make_elided(notice_text, translate("MainWindow", "粘贴地址后开始解析。"), 2, "muted",
                                ui_font(Face::Y, 8));
    // The limit holds on a wide window too: a long message is broken and cut at 760 pixels instead
    // of running across the whole bar.
    notice_detail->setMaximumWidth(760);
    notice_column->addWidget(notice_title);
    notice_column->addWidget(notice_detail);
    notice_row->addWidget(notice_text, 1);
    notice_more = make_label(notice, translate("MainWindow", "详情"), "purple", ui_font(Face::Y, 8));
    notice_more->setObjectName("notice_more");
    notice_more->setCursor(Qt::WhatsThisCursor);
    notice_more->hide();
    notice_row->addWidget(notice_more, 0, Qt::AlignTop);
    add_spaced(rows, notice, 0, 8, 0, 8);

    // Result card: cover picture, the video and its quality choices; hidden until a parse succeeds.
    result = make_card(main, "result");
    auto* result_grid = new QGridLayout(result);
    result_grid->setContentsMargins(19, 15, 19, 15);
    result_grid->setHorizontalSpacing(20);
    result_grid->setColumnStretch(1, 1);
    thumbnail = new QLabel(result);
    thumbnail->setObjectName("thumbnail");
    thumbnail->setAlignment(Qt::AlignCenter);
    thumbnail->hide();  // shown once a picture has arrived: no picture, no gap
    result_grid->addWidget(thumbnail, 0, 0, Qt::AlignTop);
    QFrame* info = make_frame(result, "info");
    auto* info_column = make_box<QVBoxLayout>(info, {0, 0, 0, 0}, 0);
    video_source = make_label(info, "", "purple", ui_font(Face::S, 8, true));
    video_title = make_label(info, "", "text", ui_font(Face::Y, 12, true));
    video_title->setWordWrap(true);
    video_title->setMaximumWidth(520);
    video_meta = make_label(info, "", "muted", ui_font(Face::Y, 8));
    info_column->addWidget(video_source);
    add_spaced(info_column, video_title, 0, 6, 0, 4);
    info_column->addWidget(video_meta);
    info_column->addStretch(1);
    auto* collapse = new QPushButton(translate("MainWindow", "收起"), info);
    collapse->setObjectName("card_toggle");
    collapse->setFont(ui_font(Face::Y, 8));
    collapse->setCursor(Qt::PointingHandCursor);
    collapse->setAutoDefault(false);
    QObject::connect(collapse, &QPushButton::clicked, collapse, [this] { _set_result_compact(true); });
    add_spaced(info_column, collapse, 0, 8, 0, 0, 0, Qt::AlignLeft);
    result_grid->addWidget(info, 0, 1);

    // The compact card: one line with the title and the way back to the choices.
    result_strip = make_frame(result, "result_strip");
    auto* strip_row = make_box<QHBoxLayout>(result_strip, {0, 0, 0, 0}, 14);
    strip_title = make_label(result_strip, "", "text", ui_font(Face::Y, 10, true));
    // As with the download folder, an Ignored width lets a long title be cut instead of widening
    // the card.
    strip_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // By default a QLabel guesses whether its text is rich text. Plain text shows a title that
    // looks like HTML exactly as it is written.
    strip_title->setTextFormat(Qt::PlainText);
    strip_row->addWidget(strip_title, 1);
    result_toggle = new QPushButton(translate("MainWindow", "重新选择画质"), result_strip);
    result_toggle->setObjectName("card_toggle");
    result_toggle->setFont(ui_font(Face::Y, 8));
    result_toggle->setCursor(Qt::PointingHandCursor);
    result_toggle->setAutoDefault(false);
    QObject::connect(result_toggle, &QPushButton::clicked, result_toggle,
                     [this] { _set_result_compact(false); });
    strip_row->addWidget(result_toggle);
    // The strip starts hidden, so the card first appears with its details and choices.
    result_strip->hide();
    // These are the cells of `info` and `choices`. The grid would draw the strip over them, so it
    // must not be visible together with either.
    result_grid->addWidget(result_strip, 0, 1, 1, 2);

    choices = make_frame(result, "choices");
    auto* choices_column = make_box<QVBoxLayout>(choices, {0, 0, 0, 0}, 0);
    choices_column->addWidget(
        make_label(choices, translate("MainWindow", "视频画质"), "muted", ui_font(Face::Y, 8)));
    video_combo = make_combo(choices, 41);
    // `activated` comes only when the user picks an entry, not when code fills the box or sets its
    // index; such code has to call these two methods itself. _sync_audio goes first, so that the
    // note is updated after any change it makes to the audio choice. Such a change does not
    // trigger the handler of audio_combo either, hence the explicit second call.
    QObject::connect(video_combo, &QComboBox::activated, video_combo, [this](int) {
        _sync_audio();
        _update_extras_note();
    });
    add_spaced(choices_column, video_combo, 0, 4, 0, 8);
    audio_label = make_label(choices, translate("MainWindow", "音频音质"), "muted", ui_font(Face::Y, 8));
    choices_column->addWidget(audio_label);
    audio_combo = make_combo(choices, 41);
    // A new audio choice leaves the picture choice alone, so only the note has to follow.
    QObject::connect(audio_combo, &QComboBox::activated, audio_combo, [this](int) { _update_extras_note(); });
    add_spaced(choices_column, audio_combo, 0, 4, 0, 9);
    // What the download keeps besides the picture: each button opens its choices.
    extras_block = make_frame(choices, "extras_block");
    auto* extras_row = make_box<QHBoxLayout>(extras_block, {0, 0, 0, 0}, 6);
    extras_row->addWidget(
        make_label(extras_block, translate("MainWindow", "附加内容"), "muted", ui_font(Face::Y, 8)));
    extras_row->addSpacing(4);
    // The loop goes over the addresses of the three members, so it can create each button and
    // store it in its member in one step. The buttons start without text, and their click handler
    // does nothing.
    for (QPushButton** button : {&subtitles_button, &danmaku_button, &info_button}) {
        *button = _button(extras_block, QString(), [] {});
        (*button)->setProperty("extra", true);
        (*button)->setFont(ui_font(Face::Y, 8));
        extras_row->addWidget(*button);
    }
    subtitles_button->setObjectName("subtitles_button");
    danmaku_button->setObjectName("danmaku_button");
    info_button->setObjectName("info_button");
    extras_row->addStretch(1);
    choices_column->addWidget(extras_block);
    extras_note = make_label(choices, QString(), "muted", ui_font(Face::Y, 8));
    extras_note->setObjectName("extras_note");
    extras_note->setWordWrap(true);
    extras_note->setMaximumWidth(380);
    add_spaced(choices_column, extras_note, 0, 5, 0, 9);
    // Called once the three buttons and the note exist; before that, those members would not be
    // set.
    _build_extras_menus();
    QFrame* bottom_controls = make_frame(choices, "bottom_controls");
    auto* controls_row = make_box<QHBoxLayout>(bottom_controls, {0, 0, 0, 0}, 0);
    // Label and box share one frame, so both can be shown or hidden with a single call. The right
    // margin of 8 belongs to the frame and goes with it.
    container_block = make_frame(bottom_controls, "container_block");
    auto* container_row = make_box<QHBoxLayout>(container_block, {0, 0, 8, 0}, 5);
    container_label =
        make_label(container_block, translate("MainWindow", "格式"), "muted", ui_font(Face::Y, 8));
    container_combo = make_combo(container_block, 7);
    // Adding entries to an empty box selects the first one, which sends the signal connected in
    // make_combo: the tooltip reads MP4 from the start.
    container_combo->addItems({QStringLiteral("MP4"), QStringLiteral("MKV")});
    container_combo->setCurrentIndex(0);
    container_row->addWidget(container_label);
    container_row->addWidget(container_combo);
    controls_row->addWidget(container_block);
    list_button = _button(bottom_controls, translate("MainWindow", "整个列表"), [this] { _open_list(); });
    list_button->setObjectName("list_button");
    list_button->hide();
    controls_row->addWidget(list_button);
    controls_row->addSpacing(8);
    download_button = _button(
        bottom_controls, translate("MainWindow", "加入下载列表"), [this] { _start_download(); }, true);
    // The only stretch in this row: the button takes the remaining width, including that of the
    // list button while it is hidden.
    controls_row->addWidget(download_button, 1);
    choices_column->addWidget(bottom_controls);
    result_grid->addWidget(choices, 0, 2);
    add_spaced(rows, result, 0, 0, 0, 12);
    result->hide();

    // Job list.
    QFrame* queue = make_card(main, "queue");
    auto* queue_column = make_box<QVBoxLayout>(queue, {1, 1, 1, 1}, 0);
    QFrame* queue_head = make_frame(queue, "queue_head");
    auto* head_row = new QHBoxLayout(queue_head);
    head_row->setContentsMargins(16, 11, 16, 11);
    jobs_heading = make_label(queue_head, translate("Downloads", "下载任务  /  当前列表"), "text",
                              ui_font(Face::Y, 10, true));
    head_row->addWidget(jobs_heading);
    head_row->addStretch(1);
    // Every job of every platform at once; the tray's menu has the same two.
    head_row->addWidget(_button(queue_head, translate("TrayAndClipboard", "全部暂停"), [this] { _pause_all(); }));
    head_row->addSpacing(8);
    head_row->addWidget(_button(queue_head, translate("TrayAndClipboard", "全部继续"), [this] { _resume_all(); }));
    head_row->addSpacing(8);
    // The lambda reads show_all_jobs through `this` at the moment of the click, so each click asks
    // for the opposite of the state then in force.
    all_jobs_toggle = _button(queue_head, translate("Downloads", "全部任务"),
                              [this] { _set_show_all_jobs(!show_all_jobs); });
    head_row->addWidget(all_jobs_toggle);
    head_row->addSpacing(8);
    head_row->addWidget(
        _button(queue_head, translate("Downloads", "刷新"), [this] { _refresh_jobs(false); }));
    queue_column->addWidget(queue_head);

    jobs_tree = new QTreeWidget(queue);
    jobs_tree->setObjectName("jobs_tree");
    jobs_tree->setFont(ui_font(Face::Y, 9));
    jobs_tree->setColumnCount(5);
    jobs_tree->setHeaderLabels({translate("Downloads", "视频"), translate("Downloads", "状态"),
                                translate("Downloads", "进度"), translate("Downloads", "速度"),
                                translate("Downloads", "画质")});
    // The jobs form a flat list: without root decoration there is no indent for arrows, and rows
    // cannot be opened or closed.
    jobs_tree->setRootIsDecorated(false);
    jobs_tree->setItemsExpandable(false);
    // Qt then measures one row and uses its height for all, which saves time on long lists. It
    // holds only as long as every row has the same height.
    jobs_tree->setUniformRowHeights(true);
    jobs_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    jobs_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    jobs_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // More jobs than rows: the scroll bar shows that the list goes on.
    jobs_tree->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    jobs_tree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    jobs_tree->setMouseTracking(true);  // row tooltips
    jobs_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The list takes whatever height is left, down to its headings and one row; its own preferred
    // height must not push the main area into scrolling.
    jobs_tree->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    QHeaderView* header_view = jobs_tree->header();
    header_view->setFont(ui_font(Face::Y, 9, true));
    header_view->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header_view->setSectionsMovable(false);
    // The first column takes the spare width. Left on, this setting would stretch the last one as
    // well.
    header_view->setStretchLastSection(false);
    header_view->setMinimumSectionSize(60);
    // The progress column names the step beside its figure ("视频 100 %"). The fixed columns are at
    // least as wide as their longest text in the language in use: English states and steps are
    // longer than the Chinese ones.
    int widths[] = {390, 100, 96, 105, 110};
    static const char* const PHASES[] = {"下载视频",     "下载音频", "合并音视频", "整理文件",
                                         "获取附加内容", "准备下载", "继续下载",   "重新下载",
                                         "正在暂停",     "正在取消", "正在删除",   "已中断"};
    const QFontMetrics cell(jobs_tree->font());
    // Each state is measured as translated, with 28 pixels of padding, and the column is held
    // between 100 and 200. A text of 60 pixels leaves it at 100, one of 150 makes it 178, and one
    // of 190 would need 218 and is held at 200. A state missing from PHASES does not count towards
    // the width.
    for (const char* phase : PHASES)
        widths[1] =
            std::max(widths[1], std::min(200, cell.horizontalAdvance(translate("JobPhase", phase)) + 28));
    QFont bar_font = jobs_tree->font();
    // One point smaller than the list but not below 7: 9 becomes 8, and 7.5 becomes 7. A font
    // sized in pixels reports -1 here and also ends at 7. This copy serves for measuring and is
    // not set on the tree.
    bar_font.setPointSizeF(std::max(7.0, bar_font.pointSizeF() - 1));
    bar_font.setBold(true);
    const QFontMetrics bar(bar_font);
    // Each step is measured with its longest figure, 100 %, so the column need not change while
    // the number grows. A text of 80 pixels gives 108, which replaces the 96 above. Unlike the
    // state column, this one has no upper limit.
    for (const QString& step :
         {translate("Downloads", "视频"), translate("Downloads", "音频"), translate("Downloads", "下载"),
          translate("Downloads", "合并中"), translate("Downloads", "整理中")})
        widths[2] = std::max(widths[2], bar.horizontalAdvance(step + QStringLiteral(" 100 %")) + 28);
    // The count of 5 must agree with setColumnCount and with the entries in `widths`. Fixed
    // sections cannot be dragged by the user, but resizeSection still sets them from code.
    for (int column = 0; column < 5; ++column) {
        header_view->setSectionResizeMode(column, column == 0 ? QHeaderView::Stretch : QHeaderView::Fixed);
        header_view->resizeSection(column, widths[column]);
    }
    // Column 2 is the progress column, so this index has to change if the headings are reordered.
    // The view does not take ownership of a column delegate.
    jobs_tree->setItemDelegateForColumn(2, new ProgressDelegate(jobs_tree));
    // Since the Ignored policy drops the preferred height, this minimum is what keeps the list
    // from vanishing: the headings plus 34 pixels.
    jobs_tree->setMinimumHeight(header_view->sizeHint().height() + 34);
    // Over an empty list, a line that says what will appear there.
    jobs_empty = make_label(jobs_tree->viewport(), "", "dim", ui_font(Face::Y, 9));
    jobs_empty->setObjectName("jobs_empty");
    jobs_empty->setAlignment(Qt::AlignCenter);
    jobs_empty->setWordWrap(true);
    auto* empty_box = new QVBoxLayout(jobs_tree->viewport());
    empty_box->setContentsMargins(24, 12, 24, 12);
    empty_box->addWidget(jobs_empty);
    // The signal also comes when code changes or clears the selection. The detail line and the
    // buttons both depend on the selected job, so they are updated together.
    QObject::connect(jobs_tree, &QTreeWidget::itemSelectionChanged, jobs_tree, [this] {
        _update_job_detail();
        _update_job_buttons();
    });
    QObject::connect(jobs_tree, &QTreeWidget::itemDoubleClicked, jobs_tree,
                     [this](QTreeWidgetItem* item, int) { _job_activated(item); });
    auto* tree_box = new QVBoxLayout;
    tree_box->setContentsMargins(1, 0, 1, 0);
    tree_box->addWidget(jobs_tree);
    queue_column->addLayout(tree_box, 1);

    QFrame* job_actions = make_frame(queue, "job_actions");
    auto* actions_line = make_box<QHBoxLayout>(job_actions, {15, 9, 15, 9}, 6);
    // The first part is the translated label, the second a fixed name. That name is both the key
    // in job_buttons and the argument of _job_action, so it must stay the same in every language
    // and match on both sides. The buttons appear in the order listed.
    const std::pair<QString, const char*> actions_list[] = {
        {translate("Downloads", "暂停"), "pause"},    {translate("Downloads", "继续"), "resume"},
        {translate("Downloads", "取消"), "cancel"},   {translate("Downloads", "重试"), "retry"},
        {translate("Downloads", "打开目录"), "open"}, {translate("Downloads", "打开文件"), "open_file"},
        {translate("Downloads", "移除"), "delete"},
    };
    for (const auto& [label, action] : actions_list) {
        // The lambda captures this copy by value, because the array and its bindings are gone when
        // the method returns, while the buttons stay.
        const std::string name = action;
        QPushButton* button = _button(job_actions, label, [this, name] { _job_action(name); });
        job_buttons[name] = button;
        actions_line->addWidget(button);
    }
    // One speed limit for every download, changeable while they run.
    speed_field = new QSpinBox(job_actions);
    speed_field->setObjectName("speed_field");
    speed_field->setFont(ui_font(Face::Y, 8));
    // From 0 to 1,048,576 KiB/s, which is 1 GiB/s. The minimum has to stay 0, because a spin box
    // shows its special text exactly at the minimum; prefix and suffix are left out there too.
    speed_field->setRange(0, 1024 * 1024);
    speed_field->setSingleStep(256);
    speed_field->setSpecialValueText(translate("Downloads", "不限速"));
    speed_field->setSuffix(QStringLiteral(" KiB/s"));
    speed_field->setPrefix(translate("Downloads", "限速 "));
    speed_field->setToolTip(translate("Downloads", "所有下载共用的速度上限，0 为不限速；修改后一秒内生效"));
    // The stored limit is compared as a 64-bit number before it is narrowed to int. A value of
    // 5,000,000,000 becomes 1,048,576 instead of overflowing.
    speed_field->setValue(static_cast<int>(std::min<std::int64_t>(settings.speed_limit(), 1024 * 1024)));
    // editingFinished comes with Enter or when the field loses the focus, so typing 1500 does not
    // set limits of 1, 15 and 150 on the way.
    QObject::connect(speed_field, &QSpinBox::editingFinished, speed_field, [this] { _set_speed_limit(); });
    actions_line->addSpacing(6);
    actions_line->addWidget(speed_field);
    // What the selected job is doing, where its file is, or why it failed: beside the buttons that
    // act on it, so that the list keeps its height.
    job_detail = make_elided(job_actions, "", 1, "dim", ui_font(Face::Y, 8));
    job_detail->setObjectName("job_detail");
    // Cut to the room left beside the buttons and the speed field: neither a long path nor a long
    // error text can widen the row.
    job_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    job_detail->setTextFormat(Qt::PlainText);
    add_spaced(actions_line, job_detail, 12, 0, 0, 0, 1, Qt::AlignVCenter);
    queue_column->addWidget(job_actions);
    // The only stretch among the rows: the job list gets the height the others leave, and gives
    // some back when the result card appears.
    rows->addWidget(queue, 1);
    return main;
}

}  // namespace orvanta::ui
