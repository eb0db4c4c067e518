// The dark theme of the desktop interface: the colour table, the three font families with their
// Linux fallbacks, and the style sheet and palette applied on the Fusion base style.
#pragma once

#include <QFont>
#include <QString>

#include <string_view>

class QWidget;

namespace orvanta::ui {

struct ColorTable {
    std::string_view bg = "#090b0f";
    std::string_view sidebar = "#0c0e12";
    std::string_view panel = "#11131a";
    std::string_view panel2 = "#171921";
    std::string_view line = "#292c36";
    std::string_view text = "#f4f2f8";
    std::string_view muted = "#858793";
    std::string_view dim = "#62646e";
    std::string_view purple = "#9b78ff";
    std::string_view purple2 = "#6f47e8";
    std::string_view green = "#58d39b";
    std::string_view red = "#ff6f83";
    std::string_view yellow = "#f2bd68";
};
inline constexpr ColorTable COLORS{};

// The few literal colours that are not in the table.
inline constexpr std::string_view SIDEBAR_EDGE = "#20232b";
inline constexpr std::string_view NAV_ACTIVE = "#202127";
inline constexpr std::string_view PATH_TEXT = "#a3a2ab";
inline constexpr std::string_view ENTRY_EDGE = "#30333d";
inline constexpr std::string_view NOTICE_BG = "#0f1116";
inline constexpr std::string_view SELECTED_ROW = "#29233c";
inline constexpr std::string_view PROGRESS_TRACK = "#1f222b";  // unfilled part of a progress bar

// Y: the Chinese interface face; S: the Latin face; SS: the symbol face. Each falls back to faces
// found on Linux desktops so that Chinese text never renders as boxes.
enum class Face { Y, S, SS };

QFont ui_font(Face face, double points, bool bold = false);

QString qcolor(std::string_view value);

// Selects Fusion, sets the dark palette on the application and returns the style sheet of the main
// window (dialogs owned by it inherit it).
QString configure_theme();

// Applies a changed dynamic property (kind, tone, active) that the style sheet selects on.
void restyle(QWidget* widget);

}  // namespace orvanta::ui
