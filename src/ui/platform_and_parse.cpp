// Platform switching, paste, parse and the quality lists of the result card.
#include "ui/native_application.hpp"

#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/formatters.hpp"
#include "ui/platform_ui.hpp"
#include "ui/qt_text.hpp"
#include "ui/theme.hpp"
#include "util/text.hpp"

namespace orvanta::ui {

void NativeApplication::switch_platform(const std::string& key) {
    const PlatformUi* ui = platform_ui(key);
    if (busy || !ui) return;
    platform = key;
    parsed = Json();
    for (auto& [name, button] : nav_buttons) {
        button->setProperty("active", name == key);
        restyle(button);
    }
    kicker->setText(qtext(ui->kicker));
    title->setText(qtext(ui->title));
    subtitle->setText(qtext(ui->subtitle));
    input_label->setText(qtext(ui->input));
    input_hint->setText(qtext(ui->hint));
    platform_action->setText(qtext(ui->action));
    url_entry->clear();
    result->hide();
    _set_notice("", "等待链接", ui->placeholder + "，然后开始解析。");
    try {
        path_label->setText(qtext(text::from_path(settings.download_dir(platform))));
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
    url_entry->setText(qtext(text::trim(clip.toStdString())));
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
    video_source->setText(qtext(platform_ui(platform)->kicker));
    const Json* name = json::non_empty(video, "title");
    video_title->setText(qtext(name ? json::as_text(name) : "未命名视频"));
    std::vector<std::string> pieces;
    if (const Json* owner = json::non_empty(video, "owner"))
        pieces.push_back("作者：" + json::as_text(owner));
    if (const Json* duration = json::non_empty(video, "duration"))
        pieces.push_back("时长：" + seconds_text(*duration));
    if (const Json* id = json::non_empty(video, "id")) pieces.push_back(json::as_text(id));
    video_meta->setText(qtext(pieces.empty() ? "视频信息已读取" : text::join(pieces, "   ·   ")));

    const Json defaults = json::object_or_empty(payload, "defaults");
    const auto fill = [](QComboBox* combo, const Json& items, bool audio, const std::string& wanted) {
        combo->clear();
        int chosen = items.empty() ? -1 : 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            combo->addItem(qtext(format_stream(items[i], audio)));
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
    if (video && stream_has_audio(*video)) {
        audio_combo->clear();
        audio_combo->addItem(QStringLiteral("当前画质已包含音频"));
        audio_combo->setCurrentIndex(0);
        audio_combo->setEnabled(false);
        return;
    }
    const QString previous = audio_combo->isEnabled() ? audio_combo->currentText() : QString();
    audio_combo->clear();
    for (const Json& item : audio_items) audio_combo->addItem(qtext(format_stream(item, true)));
    audio_combo->setEnabled(true);
    const int kept = previous.isEmpty() ? -1 : audio_combo->findText(previous);
    audio_combo->setCurrentIndex(kept >= 0 ? kept : (audio_items.empty() ? -1 : 0));
}

}  // namespace orvanta::ui
