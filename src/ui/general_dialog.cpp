// The header's "设置" dialog: the file-name template of finished downloads, with buttons that insert
// its tokens and a preview of the paths it gives, and the language of the window.
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "batch/collection_queue.hpp"
#include "config/name_template.hpp"
#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "engines/parser_service.hpp"
#include "ui/dialog_parts.hpp"
#include "ui/native_application.hpp"
#include "ui/qt_text.hpp"
#include "ui/translations.hpp"
#include "ui/widgets.hpp"
#include "util/errors.hpp"

namespace orvanta::ui {

namespace {

// The video the preview names: the one shown when its parse is still at hand, else an example.
JobRecord preview_video(ParserService& parser, const std::optional<ParseResult>& parsed,
                        const std::string& platform, NameFields& fields) {
    JobRecord video;
    if (parsed) {
        try {
            const std::shared_ptr<const ParseCacheEntry> entry = parser.get(parsed->token);
            video.platform = entry->platform;
            video.title = entry->video.title.empty() ? "video" : entry->video.title;
            const StreamOption* stream = stream_with_key(entry->video_formats, parsed->default_video_key);
            video.quality = stream && !stream->quality.empty() ? stream->quality : "视频";
            fields = name_fields_of(*entry);
            return video;
        } catch (const AppError&) {
            // The parse has expired: the example below.
        }
    }
    video.platform = enum_value(PLATFORM_TEXTS, platform).value_or(Platform::bilibili);
    video.title = QCoreApplication::translate("SettingsDialog", "示例视频标题").toStdString();
    video.quality = "1080P";
    fields = {.uploader = QCoreApplication::translate("SettingsDialog", "示例UP主").toStdString(),
              .id = "BV1xx411c7mD",
              .date = "2024-05-01"};
    return video;
}

}  // namespace

QString NativeApplication::_name_template_preview(const std::string& name_template) {
    NameFields fields;
    check_name_template(name_template);  // an empty one too, which a job would take for the default
    JobRecord video = preview_video(parser, parsed, platform, fields);
    set_name_template(video, name_template, fields);
    const std::string single = joined_name_path(output_name_parts(video, ".mp4"));

    // The seventh entry of a collection: its folder first, as the jobs of a collection have it.
    JobRecord entry = video;
    const std::string number = entry_number(7, 20);
    entry.title = number + " " + video.title;
    fields.index = number;
    set_name_template(entry, name_template, fields);
    const std::string folder = sanitize_filename(
        QCoreApplication::translate("SettingsDialog", "示例合集").toStdString(), "collection");
    const std::string listed = folder + "/" + joined_name_path(output_name_parts(entry, ".mp4"));

    return QCoreApplication::translate("SettingsDialog", "单个视频：%1\n合集中的视频：%2")
        .arg(qtext(single), qtext(listed));
}

void NativeApplication::_settings_dialog() {
    auto [window, body] = _modal(QCoreApplication::translate("SettingsDialog", "设置"), "560x600");
    auto* layout = qobject_cast<QVBoxLayout*>(body->layout());
    add_dialog_head(
        layout, body, QStringLiteral("SETTINGS"), QCoreApplication::translate("SettingsDialog", "设置"),
        QCoreApplication::translate("SettingsDialog",
                                    "文件名模板决定下载完成的文件叫什么、放在哪个子文件夹；“/”分隔文件夹，"
                                    "文件始终保存在平台的下载目录之内。"),
        480, 12);

    layout->addWidget(make_dialog_label(body, QCoreApplication::translate("SettingsDialog", "文件名模板"),
                                        {.face = Face::Y, .points = 9, .bold = true}));
    auto* field = new QLineEdit(body);
    field->setObjectName("name_template_field");
    field->setFont(ui_font(Face::S, 10));
    field->setText(qtext(settings.file_name_template()));
    add_with_margins(layout, field, 0, 6, 0, 6);

    // One button per token: it goes in where the cursor is. Two rows of four, so that each shows its
    // whole name.
    auto* tokens = new QGridLayout;
    tokens->setContentsMargins(0, 0, 0, 0);
    tokens->setHorizontalSpacing(4);
    tokens->setVerticalSpacing(4);
    int placed = 0;
    for (const std::string_view token : NAME_TOKENS) {
        const QString written = qtext("{" + std::string(token) + "}");
        QPushButton* insert = _button(body, written, [field, written] {
            field->insert(written);
            field->setFocus();
        });
        insert->setObjectName(qtext("token_" + std::string(token)));
        insert->setFont(ui_font(Face::S, 8));
        tokens->addWidget(insert, placed / 4, placed % 4);
        ++placed;
    }
    layout->addLayout(tokens);
    QLabel* meaning =
        make_dialog_label(body,
                          QCoreApplication::translate(
                              "SettingsDialog",
                              "标题、UP主、视频编号、分P、合集序号、画质、上传日期（YYYY-MM-DD）、平台；"
                              "没有值的标记为空，为空的文件夹会省略。合集中的视频放在合集文件夹中，"
                              "模板里没有 {index} 时文件名以序号开头。"),
                          {.face = Face::Y, .points = 8, .color = COLORS.muted});
    meaning->setWordWrap(true);
    add_with_margins(layout, meaning, 0, 6, 0, 4);

    QLabel* preview = make_dialog_label(body, {}, {.face = Face::Y, .points = 8, .color = COLORS.text});
    preview->setObjectName("name_preview");
    preview->setWordWrap(true);
    preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    add_with_margins(layout, preview, 0, 4, 0, 12);
    // Whether the field's template may be saved; the preview shows the paths or why not.
    const auto render = [this, field, preview]() -> bool {
        try {
            preview->setText(_name_template_preview(field->text().toStdString()));
            set_label_color(preview, COLORS.text);
            return true;
        } catch (const InputError& error) {
            preview->setText(qtext(error.what()));
            set_label_color(preview, COLORS.red);
            return false;
        }
    };
    QObject::connect(field, &QLineEdit::textChanged, preview, [render] { render(); });
    render();

    layout->addWidget(make_dialog_label(body,
                                        QCoreApplication::translate("SettingsDialog", "界面语言 / Language"),
                                        {.face = Face::Y, .points = 9, .bold = true}));
    auto* language_row = new QHBoxLayout;
    language_row->setContentsMargins(0, 6, 0, 0);
    language_row->setSpacing(10);
    auto* language = new QComboBox(body);
    language->setObjectName("language_combo");
    language->setFont(ui_font(Face::Y, 9));
    language->addItem(QCoreApplication::translate("SettingsDialog", "跟随系统 / System"),
                      QStringLiteral("auto"));
    // Each language in its own words, so that it can be found whatever the window shows now.
    language->addItem(QStringLiteral("简体中文"), QStringLiteral("zh_CN"));
    language->addItem(QStringLiteral("English"), QStringLiteral("en"));
    language->setCurrentIndex(std::max(0, language->findData(qtext(settings.language()))));
    language_row->addWidget(language);
    language_row->addWidget(make_dialog_label(
        body, QCoreApplication::translate("SettingsDialog", "重启后生效 / Takes effect after restart"),
        {.face = Face::Y, .points = 8, .color = COLORS.muted}));
    language_row->addStretch(1);
    layout->addLayout(language_row);

    // Further rows of settings go here, above the buttons.
    auto* more_rows = new QVBoxLayout;
    more_rows->setObjectName("settings_more_rows");
    layout->addLayout(more_rows);
    // What the close box does while downloads run: the question's remembered answer, changeable here.
    more_rows->addSpacing(14);
    more_rows->addWidget(make_dialog_label(body, translate("TrayAndClipboard", "下载进行中关闭窗口时"),
                                           {.face = Face::Y, .points = 9, .bold = true}));
    auto* close_action = new QComboBox(body);
    close_action->setObjectName("close_action_combo");
    close_action->setFont(ui_font(Face::Y, 9));
    close_action->addItem(translate("TrayAndClipboard", "每次询问"), QStringLiteral("ask"));
    close_action->addItem(translate("TrayAndClipboard", "在托盘中继续下载"), QStringLiteral("tray"));
    close_action->addItem(translate("TrayAndClipboard", "暂停并退出"), QStringLiteral("quit"));
    close_action->setCurrentIndex(std::max(0, close_action->findData(qtext(settings.close_action()))));
    auto* close_row = new QHBoxLayout;
    close_row->setContentsMargins(0, 6, 0, 0);
    close_row->addWidget(close_action);
    close_row->addStretch(1);
    more_rows->addLayout(close_row);

    const QPointer<QDialog> dialog(window);
    const auto save = [this, dialog, field, language, close_action, render] {
        if (!render()) return;
        try {
            settings.set_file_name_template(field->text().toStdString());
            settings.set_language(language->currentData().toString().toStdString());
            settings.set_close_action(close_action->currentData().toString().toStdString());
        } catch (const std::exception& error) {
            _show_error(error);
            return;
        }
        _set_notice("ok", QCoreApplication::translate("SettingsDialog", "设置已保存").toStdString());
        QTimer::singleShot(350, dialog, [dialog] {
            if (dialog) dialog->close();
        });
    };
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 14, 0, 14);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(_button(body, QCoreApplication::translate("SettingsDialog", "保存"), save, true));
    buttons->addWidget(_button(body, QCoreApplication::translate("SettingsDialog", "恢复默认"),
                               [field] { field->setText(qtext(DEFAULT_NAME_TEMPLATE)); }));
    buttons->addWidget(_button(body, QCoreApplication::translate("SettingsDialog", "取消"), [dialog] {
        if (dialog) dialog->close();
    }));
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);
}

}  // namespace orvanta::ui
