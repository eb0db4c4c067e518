// Colours, fonts and the style sheet of the dark theme.
#include "ui/theme.hpp"

#include <QApplication>
#include <QPalette>
#include <QStringList>
#include <QStyle>
#include <QStyleFactory>
#include <QToolTip>
#include <QWidget>

namespace orvanta::ui {

namespace {

// Qt takes the first installed family and looks to the later ones for missing glyphs. Each list
// begins with Windows fonts, goes on to common Linux ones and includes a Chinese font, so mixed
// text stays readable on both.
QStringList families(Face face) {
    switch (face) {
        case Face::Y:
            return {"Microsoft YaHei UI", "Microsoft YaHei", "Noto Sans CJK SC", "Source Han Sans SC",
                    "WenQuanYi Micro Hei"};
        case Face::S:
            return {"Segoe UI", "Noto Sans", "DejaVu Sans", "Noto Sans CJK SC"};
        case Face::SS:
            return {"Segoe UI Symbol", "DejaVu Sans", "Noto Sans Symbols2", "Noto Sans CJK SC"};
    }
    // Reached only by a value outside the enumerators; ui_font() then names no family.
    return {};
}

// Works on its own copy of the sheet by plain text replacement, with no knowledge of CSS. A key
// used in a sheet but absent from this table stays in the text as it is, and Qt cannot read it as
// a colour.
QString fill(QString sheet) {
    // Replacing @panel first would turn "@panel2" into the panel colour followed by a stray 2,
    // which is no valid colour. Any new key that begins with an existing one must therefore stand
    // before it.
    const std::pair<const char*, std::string_view> keys[] = {
        {"@bg", COLORS.bg},          {"@sidebar", COLORS.sidebar}, {"@panel2", COLORS.panel2},
        {"@panel", COLORS.panel},    {"@line", COLORS.line},       {"@text", COLORS.text},
        {"@muted", COLORS.muted},    {"@dim", COLORS.dim},         {"@purple2", COLORS.purple2},
        {"@purple", COLORS.purple},  {"@edge", SIDEBAR_EDGE},      {"@navactive", NAV_ACTIVE},
        {"@path", PATH_TEXT},        {"@entryedge", ENTRY_EDGE},   {"@noticebg", NOTICE_BG},
        {"@selected", SELECTED_ROW}, {"@green", COLORS.green},     {"@yellow", COLORS.yellow},
        {"@red", COLORS.red},
    };
    // Longer keys first where one is the prefix of another (@panel2 before @panel, @purple2 ...).
    for (const auto& [key, value] : keys) sheet.replace(key, qcolor(value));
    return sheet;
}

// Names after # are object names and those in brackets are widget properties, so both must match
// what the widgets set. Between rules of equal weight the later one wins: an active navigation
// button keeps @navactive under the mouse because its rule follows the hover rule, and a disabled
// one turns @dim because that rule comes last. In the same way the second group of scroll bar
// rules sets the vertical handle's minimum height to 28 pixels, over the 40 above it. Moving rules
// can change the look.
const char* const STYLE_SHEET = R"css(
QWidget#root, QDialog { background-color: @bg; }
QFrame#sidebar { background-color: @sidebar; border: 1px solid @edge; }
QFrame#health { border: 1px solid @edge; }
QFrame[card="true"] { background-color: @panel; border: 1px solid @line; }
QFrame#notice { background-color: @noticebg; border: 1px solid @line; }
QLabel { background: transparent; border: none; color: @text; }
QLabel[tone="muted"] { color: @muted; }
QLabel[tone="dim"] { color: @dim; }
QLabel[tone="purple"] { color: @purple; }
QLabel[tone="path"] { color: @path; }
QLabel#mark { background-color: @purple2; color: white; }

QPushButton { border: 0; outline: none; padding: 9px 15px; }
QPushButton[kind="primary"] { background-color: #f3f1f7; color: #17151b; }
QPushButton[kind="primary"]:hover, QPushButton[kind="primary"]:pressed { background-color: #ffffff; }
QPushButton[kind="primary"]:disabled { color: @dim; }
QPushButton[kind="normal"] { background-color: @panel2; color: @text; }
QPushButton[kind="normal"]:hover, QPushButton[kind="normal"]:pressed { background-color: #242730; }
QPushButton[kind="normal"]:disabled { color: @dim; }
QPushButton[nav="true"] { background-color: @sidebar; color: @text; padding: 10px 14px; text-align: left; }
QPushButton[nav="true"]:hover { background-color: #15171d; }
QPushButton[nav="true"][active="true"], QPushButton[nav="true"]:pressed { background-color: @navactive; color: white; }
QPushButton[nav="true"]:disabled { color: @dim; }
QPushButton#change { background: transparent; color: @purple; padding: 0; }
QPushButton#change:hover, QPushButton#change:pressed { color: white; }
QPushButton#card_toggle { background: transparent; color: @purple; padding: 0; }
QPushButton#card_toggle:hover, QPushButton#card_toggle:pressed { color: white; }
QPushButton[extra="true"] { padding: 6px 11px; }
QFrame#job_actions QPushButton { padding: 9px 11px; }
QPushButton[extra="true"][on="true"] { background-color: #2a2340; color: white; }
QMenu { background-color: @panel2; color: @text; border: 1px solid @line; padding: 4px; }
QMenu::item { padding: 6px 22px 6px 24px; }
QMenu::item:selected { background-color: #2a2d37; }
QMenu::item:disabled { color: @dim; }
QMenu::separator { height: 1px; background: @line; margin: 4px 8px; }
QLabel[tone="green"] { color: @green; }
QLabel[tone="yellow"] { color: @yellow; }
QLabel[tone="red"] { color: @red; }

QLineEdit#url_entry { background-color: @panel2; color: @text; border: 1px solid @entryedge;
    padding: 10px 8px; selection-background-color: @selected; selection-color: #ffffff; }
QLineEdit#url_entry:focus { border-color: @purple; }

QComboBox { background-color: @panel2; color: @text; border: 1px solid @line; padding: 5px 7px; }
QComboBox:disabled { color: @muted; }
QComboBox QAbstractItemView { background-color: @panel2; color: @text; border: 1px solid @line;
    selection-background-color: @selected; selection-color: #ffffff; outline: 0; }

QTreeWidget#jobs_tree, QTreeWidget[table="true"] { background-color: @panel; color: @text; border: 0; outline: 0; }
QTreeWidget#jobs_tree::item, QTreeWidget[table="true"]::item { height: 34px; border: 0; padding-left: 8px; }
QTreeWidget#jobs_tree::item:selected, QTreeWidget[table="true"]::item:selected { background-color: @selected; color: #ffffff; }
QHeaderView { background-color: @panel2; border: 0; }
QScrollArea#main_scroll { background-color: @bg; border: 0; }
QFrame#batch_input_frame { background-color: @panel2; border: 1px solid @line; }
QPlainTextEdit#batch_input { background-color: @panel2; color: @text; border: 0; padding: 10px 12px;
    selection-background-color: @purple2; selection-color: #ffffff; }
QPlainTextEdit#update_notes, QPlainTextEdit#health_report { background-color: @noticebg; color: @text;
    border: 0; padding: 12px 14px; selection-background-color: @selected; selection-color: #ffffff; }
QLineEdit#proxy_field { background-color: @panel2; color: @text; border: 1px solid @line; padding: 9px 8px; }

QScrollBar:vertical { background: @bg; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background: @line; border-radius: 4px; min-height: 40px; margin: 2px; }
QScrollBar::handle:vertical:hover { background: @muted; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }
QHeaderView::section { background-color: @panel2; color: @muted; border: 0; padding: 5px 8px;
    font-weight: bold; }

QScrollBar:vertical { background-color: @panel; width: 10px; margin: 0; border: 0; }
QScrollBar:horizontal { background-color: @panel; height: 10px; margin: 0; border: 0; }
QScrollBar::handle:vertical { background-color: @line; min-height: 28px; border-radius: 4px; margin: 1px; }
QScrollBar::handle:horizontal { background-color: @line; min-width: 28px; border-radius: 4px; margin: 1px; }
QScrollBar::handle:hover { background-color: @dim; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QTreeWidget#jobs_tree QScrollBar::handle:vertical { background-color: @dim; }
QTreeWidget#jobs_tree QScrollBar::handle:vertical:hover { background-color: @muted; }
)css";

// Tooltips and the tray's balloon messages (drawn by Qt on a fixed light background where the desktop
// has no notification service) are windows of their own, outside the main window's style sheet: they
// get theirs from the application.
const char* const TOOLTIP_SHEET = R"css(
QToolTip { background-color: @panel2; color: @text; border: 1px solid @line; padding: 5px 8px; }
QBalloonTip QLabel { color: #1f1f24; }
)css";

}  // namespace

// The size is in points, so it follows the screen's resolution setting, and it must be above zero
// for Qt to accept it.
QFont ui_font(Face face, double points, bool bold) {
    QFont font;
    font.setFamilies(families(face));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Gives the colour as text, for style sheets or for QColor to parse. The length is passed along
// because a string_view need not end in a zero byte, and Latin-1 is enough for colour names and
// hex digits.
QString qcolor(std::string_view value) {
    return QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size()));
}

// Needs an existing QApplication, since it sets the style sheet through qApp. It applies the
// style, palette, fonts and tooltip sheet itself, but only returns the main sheet: the caller has
// to set it on the window.
QString configure_theme() {
    // Fusion draws from the palette on every platform, where a native style may ignore parts of
    // it. It comes before setPalette() because changing the style can reset the application's
    // palette. The application takes ownership of the style object.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QPalette palette;
    // Without a colour group, setColor() writes the active, inactive and disabled groups alike.
    const auto set = [&](QPalette::ColorRole role, std::string_view value) {
        palette.setColor(role, QColor(qcolor(value)));
    };
    set(QPalette::Window, COLORS.bg);
    set(QPalette::WindowText, COLORS.text);
    set(QPalette::Base, COLORS.panel2);
    set(QPalette::AlternateBase, COLORS.panel);
    set(QPalette::Text, COLORS.text);
    set(QPalette::Button, COLORS.panel2);
    set(QPalette::ButtonText, COLORS.text);
    set(QPalette::ToolTipBase, COLORS.panel2);
    set(QPalette::ToolTipText, COLORS.text);
    set(QPalette::Highlight, SELECTED_ROW);
    set(QPalette::HighlightedText, "#ffffff");
    set(QPalette::PlaceholderText, COLORS.dim);
    set(QPalette::Link, COLORS.purple);
    // Has to follow the calls above, which also wrote the disabled group: run earlier, the dim
    // colour would be overwritten and disabled text would look enabled.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(qcolor(COLORS.dim)));
    QApplication::setPalette(palette);
    // Tooltips keep a palette and a font of their own, so the application's settings are not
    // enough for them.
    QToolTip::setPalette(palette);
    // The default for widgets that are given no font of their own; tooltips are one point smaller.
    QApplication::setFont(ui_font(Face::Y, 9));
    QToolTip::setFont(ui_font(Face::Y, 8));
    // Replaces any sheet the application had before, so further application-wide rules belong in
    // TOOLTIP_SHEET.
    qApp->setStyleSheet(fill(QString::fromUtf8(TOOLTIP_SHEET)));
    return fill(QString::fromUtf8(STYLE_SHEET));
}

// Call it after changing a property that a selector tests, such as active, on or tone. Qt matches
// those selectors when it polishes a widget, so a later setProperty() alone leaves the old look in
// place. It covers this widget only; children whose rules depend on the property need their own
// call.
void restyle(QWidget* widget) {
    // Unpolishing first drops what the style had set up for the old property values; polishing
    // then matches the rules afresh.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    // Only schedules a repaint, so several changes in a row are drawn together when control
    // returns to the event loop.
    widget->update();
}

}  // namespace orvanta::ui
