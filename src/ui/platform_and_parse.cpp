// Platform switching, paste, parse (moving a link pasted into the wrong tab to its platform), and the
// result card: quality lists, cover picture, compact and expanded.
#include "ui/native_application.hpp"

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <memory>

#include "engines/input.hpp"
#include "ui/formatters.hpp"
#include "ui/platform_ui.hpp"
#include "ui/qt_text.hpp"
#include "ui/theme.hpp"
#include "ui/thumbnail.hpp"
#include "ui/translations.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta::ui {

namespace {

// Whether the platform's input recognition takes the text (pure text work, no request).
bool accepts_input(const std::string& key, const std::string& input) {
    // The normalised text is thrown away; only whether the call throws matters. An InputError
    // means "not this platform", while any other exception goes on to the caller.
    try {
        _normalize_video_input(key, input);
        return true;
    } catch (const InputError&) {
        return false;
    }
}

// The open list is as wide as its longest entry, whatever width the closed box has beside the cover.
void fit_popup(QComboBox* combo) {
    // Measured for the entries present now, so a caller that adds items later has to call this
    // again. A longest entry of 200 px gives a minimum of 240, an empty box 40.
    const QFontMetrics metrics(combo->view()->font());
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i)));
    combo->view()->setMinimumWidth(widest + 40);
}

}  // namespace

// Does nothing while busy or for an unknown key. It drops the parse result, hides the card and
// empties the link field, so a caller that carries a link over, such as _parse or _parse_video,
// has to write the text back afterwards.
void NativeApplication::switch_platform(const std::string& key) {
    const PlatformUi* ui = platform_ui(key);
    if (busy || !ui) return;
    platform = key;
    parsed.reset();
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
    youtube_login_button->setVisible(key == "youtube");
    if (key == "youtube") _show_youtube_login_state();
    url_entry->clear();
    result->hide();
    _set_notice("", text::translate("MainWindow", "等待链接"),
                text::arg(text::translate("Notices", "%1，然后开始解析。"), ui->placeholder));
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
        _set_notice("warn", text::translate("Notices", "剪贴板为空"),
                    text::translate("Notices", "请复制视频链接后再点击粘贴。"));
        return;
    }
    url_entry->setText(qtext(text::trim(clip.toStdString())));
    url_entry->setFocus();
}

void NativeApplication::_parse() {
    if (busy) return;
    const std::string input = text::trim(url_entry->text().toStdString());
    if (input.empty()) {
        _set_notice("warn", text::translate("Notices", "请粘贴链接"), platform_ui(platform)->hint);
        url_entry->setFocus();
        return;
    }
    // A list link (a 合集, favourites, an uploader, a playlist …) opens the list instead of a parse; a
    // video link that also names a list asks which is meant.
    std::optional<CollectionLink> link;
    // The open tab is tried first, so a link that more than one platform recognises stays there;
    // the first hit ends the search. An exception ends the parse with list_link and the shown card
    // untouched.
    try {
        std::vector<std::string> order{platform};
        for (const PlatformUi& other : PLATFORM_UI)
            if (other.key != platform) order.push_back(other.key);
        for (const std::string& key : order) {
            link = collection_link(key, input);
            if (link) break;
        }
    } catch (const std::exception& error) {
        _show_error(error);
        return;
    }
    // Forget the list named by the previous link: _parsed_ready and _open_list give list_link
    // precedence, so an old value would tie the new video to the wrong list.
    list_link.reset();
    if (link && link->video_url.empty()) {
        const std::string key(platform_key(collection_platform(link->kind)));
        if (key != platform) {
            // switch_platform empties the field, so the link is written back after it.
            switch_platform(key);
            url_entry->setText(qtext(input));
        }
        _set_notice("busy", text::translate("Notices", "正在读取列表"),
                    text::translate("Notices", "列表会随读取逐页显示，选好要下载的视频后加入下载列表。"));
        _collection_dialog(*link);
        return;
    }
    // A pages link with a video_url is parsed like a plain video; its parts are reached through
    // the count that _parsed_ready reads. For other kinds list_link is stored before the answer,
    // so the card has its list button even after "只下载这一个".
    if (link && link->kind != CollectionKind::pages) {
        // A video that also names a list: the person says which they mean.
        list_link = link;
        _ask(
            translate("Notices", "视频与列表"), translate("Notices", "这个链接同时指向一个列表"),
            translate("Notices", "可以只下载这一个视频，也可以打开整个列表，挑选要下载的视频。"),
            translate("Notices", "整个列表"), translate("Notices", "只下载这一个"),
            [this, found = *link] { _collection_dialog(found); }, [this, input] { _parse_video(input); });
        return;
    }
    _parse_video(input);
}

void NativeApplication::_parse_video(const std::string& input) {
    // A link of another platform pasted here goes to its own tab and is parsed there.
    std::string switched_from;
    // The open tab has precedence here too. If no platform takes the text, the loop ends without a
    // switch and the parser receives it under the current key.
    if (!accepts_input(platform, input)) {
        for (const PlatformUi& other : PLATFORM_UI) {
            if (other.key == platform || !accepts_input(other.key, input)) continue;
            switched_from = platform;
            switch_platform(other.key);
            url_entry->setText(qtext(input));
            break;
        }
    }
    const std::string key = platform;
    // switch_platform refuses to run while busy, so this has to come after the switch above.
    _set_busy(true);
    if (switched_from.empty()) {
        _set_notice("busy", text::translate("Notices", "正在解析"),
                    text::translate("Notices", "正在读取视频信息和可用画质，请稍候…"));
    } else {
        _set_notice("busy", text::arg(text::translate("Notices", "已切换到%1"), platform_ui(key)->nav),
                    text::arg(text::translate("Notices", "链接属于%1，已从%2切换过来，正在读取视频信息和可用画质…"),
                              platform_ui(key)->nav, platform_ui(switched_from)->nav));
    }
    // key is held by value so that the answer can be matched against the tab open when it arrives.
    // The suffix is added after _parsed_ready because that call writes a fresh notice; the tests
    // skip it if the result was dropped.
    _async([services = services, key, input] { return services->parser.parse(key, input); },
           [this, key, switched_from](const ParseResult& payload) {
               _parsed_ready(key, payload);
               if (!switched_from.empty() && key == platform && parsed)
                   notice_detail->setText(notice_detail->text() + translate("Notices", "已自动切换到%1。")
                                                                      .arg(qtext(platform_ui(key)->nav)));
           },
           [this](std::exception_ptr error) {
               // The card must not offer the previous video under the failure.
               parsed.reset();
               result->hide();
               _show_error(error);
           });
}

// Busy is lifted before the key test, so a result for another tab is dropped without leaving the
// window locked. The combo indexes refer to video_items and audio_items, so lists and boxes have
// to change together.
void NativeApplication::_parsed_ready(const std::string& key, const ParseResult& payload) {
    _set_busy(false);
    if (key != platform) return;
    parsed = payload;
    video_items = payload.video_streams;
    audio_items = payload.audio_streams;

    const VideoSummary& video = payload.video;
    video_source->setText(qtext(platform_ui(platform)->kicker));
    video_title->setText(video.title.empty() ? translate("ResultCard", "未命名视频") : qtext(video.title));
    QStringList pieces;
    if (!video.owner.empty()) pieces << translate("ResultCard", "作者：%1").arg(qtext(video.owner));
    if (video.duration != 0) pieces << translate("ResultCard", "时长：%1").arg(qtext(seconds_text(video.duration)));
    if (!video.id.empty()) pieces << qtext(video.id);
    video_meta->setText(pieces.empty() ? translate("ResultCard", "视频信息已读取")
                                       : pieces.join(QStringLiteral("   ·   ")));

    // An empty list gives index -1, no selection. Otherwise the choice starts at 0 and moves to
    // the wanted key: keys a, b, c with c wanted end at 2, and a key that is not in the list
    // leaves 0.
    const auto fill = [](QComboBox* combo, const std::vector<StreamOption>& items, bool audio,
                         const std::string& wanted) {
        combo->clear();
        int chosen = items.empty() ? -1 : 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            combo->addItem(qtext(format_stream(items[i], audio)));
            if (chosen == 0 && !wanted.empty() && items[i].key == wanted) chosen = static_cast<int>(i);
        }
        combo->setCurrentIndex(chosen);
        fit_popup(combo);
    };
    // The list the video belongs to: the one its link named, or its parts or 合集.
    std::int64_t list_size = 0;
    try {
        list_size = parser.get(payload.token)->list_size;
    } catch (const std::exception&) {
    }
    list_button->setVisible(list_link.has_value() || list_size > 1);
    // The count describes the list found through the token, not the one named by the link, so it
    // is shown only without list_link: a size of 12 then reads "整个列表（12 个）".
    list_button->setText(list_size > 1 && !list_link
                             ? translate("ResultCard", "整个列表（%n 个）", nullptr, static_cast<int>(list_size))
                             : translate("MainWindow", "整个列表"));
    fill(video_combo, video_items, false, payload.default_video_key);
    // The sound alone: the chosen track copied (or the video's own sound taken out), or made an MP3.
    if (!video_items.empty()) {
        // These two entries lie past the end of video_items: with 5 qualities they have indexes 5
        // and 6, for which _selected_video returns null. They have to stay behind the qualities,
        // because the index is used directly on video_items.
        video_combo->addItem(translate("ResultCard", "仅音频"));
        video_combo->addItem(translate("ResultCard", "仅音频（转为 MP3）"));
        fit_popup(video_combo);
    }
    fill(audio_combo, audio_items, true, payload.default_audio_key);
    _sync_audio();
    _fill_extras();
    // The form is set before the cover is drawn, because the cover's height follows
    // result_compact.
    _set_result_compact(false);
    _show_thumbnail();
    result->show();
    download_button->setEnabled(true);
    // A file that carries its own sound (Douyin's always do) has no tracks to choose: "0 个音轨" would
    // read as a video without sound.
    bool sound_inside = audio_items.empty() && !video_items.empty();
    for (const StreamOption& item : video_items) sound_inside = sound_inside && item.has_audio;
    const std::string qualities =
        text::translate("Notices", "%n 个视频画质", nullptr, static_cast<int>(video_items.size()));
    const std::string tracks = text::translate("Notices", "%n 个音轨", nullptr, static_cast<int>(audio_items.size()));
    _set_notice("ok", text::translate("Notices", "解析完成"),
                sound_inside ? text::arg(text::translate("Notices", "找到 %1，音轨已包含在视频中。"), qualities)
                             : text::arg(text::translate("Notices", "找到 %1和 %2。"), qualities, tracks));
}

void NativeApplication::_open_list() {
    if (list_link) {
        _collection_dialog(*list_link);
        return;
    }
    if (!parsed) return;
    try {
        if (const auto link = collection_link(platform, parsed->video.webpage_url)) _collection_dialog(*link);
    } catch (const std::exception& error) {
        _show_error(error);
    }
}

// The pointer goes into video_items and is valid until the next parse replaces its contents. Null
// means no selection, or one of the sound-only entries behind the qualities.
const StreamOption* NativeApplication::_selected_video() const {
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
    const StreamOption* video = _selected_video();
    if (video && video->has_audio) {
        audio_combo->clear();
        audio_combo->addItem(translate("ResultCard", "当前画质已包含音频"));
        audio_combo->setCurrentIndex(0);
        audio_combo->setEnabled(false);
        return;
    }
    // Tracks are matched by text, as the box is emptied and refilled. A disabled box holds the
    // message above, not a track, and gives nothing to keep. A previous text found at index 2
    // stays chosen; otherwise the first track is taken, or none from an empty list.
    const QString previous = audio_combo->isEnabled() ? audio_combo->currentText() : QString();
    audio_combo->clear();
    for (const StreamOption& item : audio_items) audio_combo->addItem(qtext(format_stream(item, true)));
    fit_popup(audio_combo);
    audio_combo->setEnabled(true);
    const int kept = previous.isEmpty() ? -1 : audio_combo->findText(previous);
    audio_combo->setCurrentIndex(kept >= 0 ? kept : (audio_items.empty() ? -1 : 0));
}

void NativeApplication::_set_result_compact(bool compact) {
    result_compact = compact;
    choices->setVisible(!compact);
    if (QWidget* info = result->findChild<QWidget*>("info")) info->setVisible(!compact);
    result_strip->setVisible(compact);
    if (auto* grid = result->layout()) grid->setContentsMargins(19, compact ? 9 : 15, 19, compact ? 9 : 15);
    if (compact) {
        const QString line = video_title->text() + QStringLiteral("   ·   ") + video_meta->text();
        strip_title->setToolTip(line);
        // At a width of 800 with a cover the title gets 800 - 260 - 90 = 450; at 300 the sum is
        // -50 and the floor of 120 applies. The tooltip keeps the full line.
        const int room = std::max(120, result->width() - 260 - (thumbnail->isVisible() ? 90 : 0));
        strip_title->setText(
            QFontMetrics(strip_title->font()).elidedText(video_title->text(), Qt::ElideRight, room));
    }
    if (!thumbnail->pixmap().isNull()) _show_thumbnail();
}

void NativeApplication::_show_thumbnail() {
    const std::string url = parsed ? parsed->video.thumbnail : std::string();
    // Scales in physical pixels, then sets the ratio: a height of 100 at ratio 1.5 makes 150 rows
    // that still take 100 on screen. result_compact is read at call time, so a cover arriving late
    // fits the form the card has by then.
    const auto place = [this](const QImage& image) {
        const int height = result_compact ? COMPACT_THUMBNAIL_HEIGHT : THUMBNAIL_HEIGHT;
        const qreal ratio = thumbnail->devicePixelRatioF();
        QPixmap picture =
            QPixmap::fromImage(image.scaledToHeight(qRound(height * ratio), Qt::SmoothTransformation));
        picture.setDevicePixelRatio(ratio);
        thumbnail->setPixmap(picture);
        thumbnail->setFixedSize(picture.deviceIndependentSize().toSize());
        thumbnail->show();
    };
    // The map has three answers for a URL: no entry means no picture bytes have come back yet, a
    // null image means they could not be shown, and anything else is ready.
    const auto known = thumbnails.find(url);
    if (url.empty() || (known != thumbnails.end() && known->second.isNull())) {
        thumbnail->hide();
        thumbnail->clear();
        return;
    }
    if (known != thumbnails.end()) return place(known->second);
    thumbnail->hide();
    thumbnail->clear();
    const std::string token = parsed ? parsed->token : std::string();
    auto bytes = std::make_shared<std::string>();
    _async(
        [bytes, key = platform, address = thumbnail_address(url)] {
            *bytes = fetch_thumbnail(key, address);
            return true;
        },
        [this, bytes, url, token, place](bool) {
            // The picture is cached under its URL even if the card has moved on, but shown only if
            // the token still matches, so a slow fetch cannot put an old cover on a new video.
            const QImage picture = decode_thumbnail(*bytes);
            thumbnails[url] = picture;  // a null image remembers that there is nothing to show
            if (parsed && parsed->token == token && !picture.isNull()) place(picture);
        },
        [](std::exception_ptr) {
            // No cover: the card simply has none (the next parse of this video asks again).
        });
}

}  // namespace orvanta::ui
