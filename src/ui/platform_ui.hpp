// The per-platform texts of the interface: sidebar button, header, entry label, hints and the
// header's platform button.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace orvanta::ui {

struct PlatformUi {
    std::string key;
    std::string nav;
    std::string nav_sub;
    std::string mark;
    std::string kicker;
    std::string title;
    std::string subtitle;
    std::string input;
    std::string placeholder;
    std::string hint;
    std::string action;
};

// In the order of PLATFORMS: "bilibili", "youtube", "douyin". The Chinese sources, for the platforms'
// order and keys; platform_ui() gives the texts to show.
extern const std::array<PlatformUi, 3> PLATFORM_UI;

// The record of a platform key in the language in use, or nullptr for any other key.
const PlatformUi* platform_ui(std::string_view key);
// Translates the records platform_ui() gives into the language just installed (translations.cpp).
void translate_platform_texts();

// The sidebar button text: the mark padded to three characters, two spaces, the name, and the
// second line indented by six spaces.
std::string nav_button_text(const PlatformUi& ui);

}  // namespace orvanta::ui
