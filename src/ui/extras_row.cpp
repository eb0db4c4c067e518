// The result card's "附加内容" row: subtitles, danmaku, cover and tags, each a button with its choices
// in a menu, and the sound alone at the end of the video list. The choice starts from what the
// platform's last download kept and is remembered again with each change.
#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPoint>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

#include "engines/danmaku.hpp"
#include "ui/formatters.hpp"
#include "ui/qt_text.hpp"
#include "ui/native_application.hpp"
#include "ui/theme.hpp"
#include "ui/translations.hpp"
#include "util/text.hpp"

namespace orvanta::ui {

namespace {

// The object name is how checked() and _fill_extras find the action again, so it must match there.
// Subtitle languages all share one name and are told apart by their data instead.
QAction* add_toggle(QMenu* menu, const QString& text, const char* name, bool checked) {
    QAction* action = menu->addAction(text);
    action->setObjectName(name);
    action->setCheckable(true);
    action->setChecked(checked);
    return action;
}

// A missing menu or action counts as off, so a mistyped name gives false instead of an error.
bool checked(const QMenu* menu, const char* name) {
    const QAction* action = menu ? menu->findChild<QAction*>(name) : nullptr;
    return action && action->isChecked();
}

// Qt does not apply a style sheet again when a dynamic property changes. Unpolishing and polishing
// makes rules that depend on "on" take effect.
void set_on(QPushButton* button, const QString& text, bool on) {
    button->setText(text + QStringLiteral(" ▾"));
    button->setProperty("on", on);
    button->style()->unpolish(button);
    button->style()->polish(button);
}

// The sound alone as the video list's last entries: after the platform's video streams.
constexpr int AUDIO_ONLY_ENTRIES = 2;

}  // namespace

// Creates the three menus and their fixed toggles, all unchecked. It must run before _fill_extras
// and _chosen_extras, which use the menus without a null check. The subtitles menu stays empty
// here because its entries depend on the video.
void NativeApplication::_build_extras_menus() {
    auto* subtitles = subtitles_menu = new QMenu(subtitles_button);
    subtitles->setObjectName("subtitles_menu");

    auto* danmaku = danmaku_menu = new QMenu(danmaku_button);
    danmaku->setObjectName("danmaku_menu");
    add_toggle(danmaku, translate("Extras", "保存为 ASS 字幕（播放器可显示）"), "danmaku_ass", false);
    add_toggle(danmaku, translate("Extras", "保存原始弹幕 XML"), "danmaku_xml", false);
    danmaku->addSeparator();
    QAction* settings_action = danmaku->addAction(translate("Extras", "弹幕设置…"));
    QObject::connect(settings_action, &QAction::triggered, danmaku_button, [this] { _danmaku_dialog(); });

    auto* info = info_menu = new QMenu(info_button);
    info->setObjectName("info_menu");
    add_toggle(info, translate("Extras", "写入封面、标题、UP主、日期和简介"), "tags", false);
    add_toggle(info, translate("Extras", "封面另存为图片"), "cover_file", false);
    add_toggle(info, translate("Extras", "媒体库信息文件（.nfo）"), "nfo", false);
    // Shown under the button, as a button's own menu would be, without the room Qt keeps for an arrow.
    for (const auto& [button, menu] : {std::pair{subtitles_button, subtitles}, std::pair{danmaku_button, danmaku},
                                       std::pair{info_button, info}})
        QObject::connect(button, &QPushButton::clicked, menu, [button, menu] {
            menu->popup(button->mapToGlobal(QPoint(0, button->height())));
        });

    for (QMenu* menu : {subtitles, danmaku, info})
        QObject::connect(menu, &QMenu::triggered, menu, [this](QAction* action) {
            // Lets the settings entry pass, as it is not checkable. QMenu emits triggered for an
            // activated action and not for setChecked(), so filling the menus from remembered
            // values does not save them again.
            if (action->isCheckable()) _extras_changed();
        });
    set_on(subtitles_button, translate("Extras", "字幕"), false);
    set_on(danmaku_button, translate("Extras", "弹幕"), false);
    set_on(info_button, translate("Extras", "封面与信息"), false);
}

// Loads the choice remembered for the current platform into the menus for the parsed video.
// Subtitle entries are rebuilt each time, while the danmaku and info toggles are only checked or
// unchecked.
void NativeApplication::_fill_extras() {
    const DownloadExtras remembered = settings.download_extras(platform);
    // The menu entries store indexes into this list, so the list and the menu must be replaced
    // together.
    subtitle_choices = parsed ? parsed->subtitles : std::vector<SubtitleLanguage>();

    // Subtitles: the video's languages, checked as the last choice asked (the languages it named, or
    // every track made by people, machine tracks when those were asked too).
    QMenu* subtitles = subtitles_menu;
    // Also deletes the embed and file toggles, which is why they are added again below.
    subtitles->clear();
    const SubtitleChoice& wanted = remembered.subtitles;
    for (std::size_t i = 0; i < subtitle_choices.size(); ++i) {
        const SubtitleLanguage& language = subtitle_choices[i];
        const bool named = std::find(wanted.languages.begin(), wanted.languages.end(), language.code) !=
                           wanted.languages.end();
        // With "en" remembered, only the track coded "en" is checked. With no languages named,
        // tracks made by people are checked, and automatic ones join them if automatic was
        // remembered. If subtitles were not wanted, nothing is checked.
        const bool on = wanted.wanted && (wanted.languages.empty() ? !language.automatic || wanted.automatic : named);
        QString label = qtext(language.name.empty() ? language.code : language.name);
        if (language.automatic && !label.contains(QStringLiteral("自动生成")))
            label += translate("Extras", "（自动生成）");
        QAction* action = add_toggle(subtitles, label, "subtitle_language", on);
        action->setData(static_cast<int>(i));
    }
    if (subtitle_choices.empty()) {
        // This entry does not carry the subtitle_language name, so _chosen_extras passes over it.
        QAction* none = subtitles->addAction(platform == "bilibili" && !settings.bili_auth()
                                                 ? translate("Extras", "没有读到字幕（部分字幕需要登录 B站）")
                                                 : translate("Extras", "这个视频没有可下载的字幕"));
        none->setEnabled(false);
    }
    subtitles->addSeparator();
    add_toggle(subtitles, translate("Extras", "嵌入视频文件"), "subtitles_embed", wanted.embed);
    add_toggle(subtitles, translate("Extras", "另存为 .srt 文件"), "subtitles_files", wanted.files);

    QMenu* danmaku = danmaku_menu;
    // These lookups are used without a null check, so the names must stay the same as in
    // _build_extras_menus.
    danmaku->findChild<QAction*>("danmaku_ass")->setChecked(remembered.danmaku_ass);
    danmaku->findChild<QAction*>("danmaku_xml")->setChecked(remembered.danmaku_xml);
    QMenu* info = info_menu;
    info->findChild<QAction*>("tags")->setChecked(remembered.tags);
    info->findChild<QAction*>("cover_file")->setChecked(remembered.cover_file);
    info->findChild<QAction*>("nfo")->setChecked(remembered.nfo);
    // Danmaku are Bilibili's alone.
    danmaku_button->setVisible(platform == "bilibili");
    _update_extras_note();
}

// The audio entries follow the video streams in the combo box. With five streams, index 5 gives 0
// for m4a and index 6 gives 1 for mp3. A stream, or no selection at -1, comes out negative and
// means none.
AudioOnly NativeApplication::_selected_audio_only() const {
    const int index = video_combo->currentIndex() - static_cast<int>(video_items.size());
    if (index == 0) return AudioOnly::m4a;
    if (index == 1) return AudioOnly::mp3;
    return AudioOnly::none;
}

// Reads the current choice back from the menus and the video list. It changes nothing, so both
// saving and the note can rely on it.
DownloadExtras NativeApplication::_chosen_extras() const {
    DownloadExtras extras;
    const QMenu* subtitles = subtitles_menu;
    for (const QAction* action : subtitles->actions()) {
        if (action->objectName() != "subtitle_language" || !action->isChecked()) continue;
        const auto index = static_cast<std::size_t>(action->data().toInt());
        // A negative value turns into a very large one in the unsigned cast, so this one test
        // covers both ends of the range.
        if (index >= subtitle_choices.size()) continue;
        extras.subtitles.languages.push_back(subtitle_choices[index].code);
        if (subtitle_choices[index].automatic) extras.subtitles.automatic = true;
    }
    extras.subtitles.embed = checked(subtitles, "subtitles_embed");
    extras.subtitles.files = checked(subtitles, "subtitles_files");
    // A language alone is not enough; there must also be a place for it to go, in the video or in
    // a file.
    extras.subtitles.wanted =
        !extras.subtitles.languages.empty() && (extras.subtitles.embed || extras.subtitles.files);
    // Drops the languages and the automatic flag but keeps the two output toggles. With "en"
    // checked and both outputs off, the result names no language at all.
    if (!extras.subtitles.wanted) extras.subtitles = SubtitleChoice{.embed = extras.subtitles.embed,
                                                                    .files = extras.subtitles.files};
    // The button is hidden on other platforms but its toggles may still be checked, so they are
    // read for this platform alone.
    if (platform == "bilibili") {
        extras.danmaku_ass = checked(danmaku_menu, "danmaku_ass");
        extras.danmaku_xml = checked(danmaku_menu, "danmaku_xml");
    }
    extras.tags = checked(info_menu, "tags");
    extras.cover_file = checked(info_menu, "cover_file");
    extras.nfo = checked(info_menu, "nfo");
    extras.audio_only = _selected_audio_only();
    return extras;
}

void NativeApplication::_extras_changed() {
    DownloadExtras extras = _chosen_extras();
    extras.audio_only = AudioOnly::none;  // the sound alone is a choice for one video, not a habit
    // What a video without subtitles shows must not forget the languages chosen before.
    if (subtitle_choices.empty()) extras.subtitles = settings.download_extras(platform).subtitles;
    // A failed save is shown as an error and does not stop the note from following the menus.
    try {
        settings.set_download_extras(platform, extras);
    } catch (const std::exception& error) {
        _show_error(std::make_exception_ptr(AppError(error.what())));
    }
    _update_extras_note();
}

// Works out the button labels, their state and the note afresh from the menus and both combo
// boxes, so it can be called after any change to them. Until the note label exists it does
// nothing.
void NativeApplication::_update_extras_note() {
    if (!extras_note) return;
    const DownloadExtras extras = _chosen_extras();
    const bool audio_only = extras.audio_only != AudioOnly::none;
    // Counts only subtitles that will be used: two checked languages with both outputs off give 0,
    // and the button shows no number.
    const std::size_t languages = extras.subtitles.wanted ? extras.subtitles.languages.size() : 0;
    set_on(subtitles_button,
           languages ? translate("Extras", "字幕（%1）").arg(languages) : translate("Extras", "字幕"),
           languages > 0 && !audio_only);
    set_on(danmaku_button, translate("Extras", "弹幕"), extras.danmaku() && !audio_only);
    // Not tied to audio_only, unlike the two above: tags, cover and info file remain available for
    // a sound-only download.
    set_on(info_button, translate("Extras", "封面与信息"), extras.tags || extras.cover_file || extras.nfo);
    // Disabling leaves the checks in the menus alone, so they apply again once a video stream is
    // selected.
    subtitles_button->setEnabled(!audio_only);
    danmaku_button->setEnabled(!audio_only);

    QStringList notes;
    const int audio_index = audio_combo->currentIndex();
    // The combo index can be -1 or lie past the known streams, and the pointer is then null.
    const StreamOption* audio = audio_index >= 0 && static_cast<std::size_t>(audio_index) < audio_items.size()
                                    ? &audio_items[static_cast<std::size_t>(audio_index)]
                                    : nullptr;
    // Lowered first, so a codec written "fLaC" is recognised as well.
    const bool lossless = audio && (text::contains(text::ascii_lower(audio->codec), "flac"));
    // MP3 is tested before lossless because the conversion takes place whatever the source track
    // is. The MKV note belongs to the other branch, where the video is kept.
    if (audio_only)
        notes << (extras.audio_only == AudioOnly::mp3 ? translate("Extras", "只保存音频，转为 MP3（LAME V0）。")
                  : lossless ? translate("Extras", "只保存音频：Hi-Res 无损音轨保存为 .flac。")
                             : translate("Extras", "只保存音频，不重新编码（.m4a）。"));
    else if (lossless && platform != "youtube")
        notes << translate("Extras", "Hi-Res 无损音轨需要 MKV：这个视频将保存为 MKV。");
    if (extras.danmaku_ass && !audio_only)
        notes << translate("Extras", "弹幕另存为同名 .danmaku.ass，可在播放器中作为字幕加载。");
    extras_note->setText(notes.join(QLatin1Char(' ')));
    // Hidden when there is nothing to say, so an empty label takes no room in the layout.
    extras_note->setVisible(!notes.empty());
}

}  // namespace orvanta::ui
