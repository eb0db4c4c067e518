// The header's platform button and its three dialogs: Bilibili QR login, YouTube network settings and
// the Douyin browser verification; and the danmaku settings of the result card's extras.
#include <QByteArray>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "config/app_log.hpp"
#include "engines/danmaku.hpp"
#include "ui/dialog_parts.hpp"
#include "ui/dialog_texts.hpp"
#include "ui/image_scale.hpp"
#include "ui/native_application.hpp"
#include "ui/qt_text.hpp"
#include "ui/widgets.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"

namespace orvanta::ui {

namespace {

// The contexts of this file's texts.
struct PlatformDialog {
    // The macro adds a static tr() whose translation context is the name given here. Translations
    // are looked up under that name, so renaming it makes these texts fall back to the source
    // strings until the translation files follow.
    Q_DECLARE_TR_FUNCTIONS(PlatformDialog)
};
struct DanmakuDialog {
    Q_DECLARE_TR_FUNCTIONS(DanmakuDialog)
};

// A centred row of buttons, 4 px on each side of every button, with space above and below.
void add_button_row(QVBoxLayout* layout, const std::vector<QPushButton*>& buttons, int above, int below) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, above, 0, below);
    row->setSpacing(8);
    row->addStretch(1);
    for (QPushButton* button : buttons) row->addWidget(button);
    row->addStretch(1);
    layout->addLayout(row);
}

// Gives null if the frame has some other kind of layout. The dialogs use the pointer without a
// test, so _modal has to supply a body with a QVBoxLayout.
QVBoxLayout* body_layout(QFrame* body) {
    return qobject_cast<QVBoxLayout*>(body->layout());
}

}  // namespace

// Only two keys are tested, so any further platform would get the Douyin dialog until it has a
// branch of its own.
void NativeApplication::_open_platform_dialog() {
    if (platform == "bilibili")
        _bilibili_dialog();
    else if (platform == "youtube")
        _proxy_dialog();
    else
        _douyin_dialog();
}

// Bilibili QR login ---------------------------------------------------------------------------------

namespace {

// The QR area: a white box of 27 × 12 characters with a hint, or the 190 × 190 code once there is one.
void show_qr_hint(QLabel* area) {
    area->setPixmap(QPixmap());
    area->setText(PlatformDialog::tr("点击生成二维码"));
    // The size follows the font: a digit 7 px wide and a line spacing of 16 px give a box of 189 ×
    // 192. It has to be set again here because a shown code fixes the label at 190 × 190.
    const QFontMetrics metrics(area->font());
    area->setFixedSize(metrics.horizontalAdvance(QLatin1Char('0')) * 27, metrics.lineSpacing() * 12);
}

}  // namespace

// The generate button fetches a code and stores its key in login_key, poll then asks for the state
// of that key until an end state, and logged_in shows the result here and on the header button.
// The last call, made on opening, covers a login saved earlier and needs no code.
void NativeApplication::_bilibili_dialog() {
    auto [window, body] = _modal(PlatformDialog::tr("B站扫码登录"), "440x500");
    QVBoxLayout* layout = body_layout(body);
    add_dialog_head(layout, body, QStringLiteral("BILIBILI"), PlatformDialog::tr("扫码登录"),
                    PlatformDialog::tr("登录后可读取账号能够访问的画质。登录信息只保存在本机。"), 370, 12);

    QLabel* area = make_dialog_label(
        body, {}, {.face = Face::Y, .points = 9, .color = COLORS.dim, .background = "#ffffff"});
    area->setObjectName("qr_area");
    area->setAlignment(Qt::AlignCenter);
    show_qr_hint(area);
    auto* area_row = new QHBoxLayout;
    area_row->setContentsMargins(0, 5, 0, 5);
    area_row->addStretch(1);
    area_row->addWidget(area);
    area_row->addStretch(1);
    layout->addLayout(area_row);

    QLabel* state =
        make_dialog_label(body, PlatformDialog::tr("尚未登录"), {.face = Face::Y, .points = 9, .bold = true});
    state->setObjectName("login_state");
    state->setAlignment(Qt::AlignCenter);
    add_with_margins(layout, state, 0, 8, 0, 2);
    QLabel* detail = make_dialog_label(body, {}, {.face = Face::Y, .points = 8, .color = COLORS.muted});
    detail->setObjectName("login_detail");
    detail->setAlignment(Qt::AlignCenter);
    layout->addWidget(detail);

    // Answers can arrive after the dialog is gone. QPointer turns null when the dialog is
    // destroyed, so the callbacks test it before they touch a label through the plain pointers
    // that set_lines captures.
    const QPointer<QDialog> dialog(window);
    const auto set_lines = [state, detail](const QString& first, const QString& second) {
        state->setText(first);
        detail->setText(second);
    };
    const auto logged_in = [this, set_lines](const std::optional<BiliUser>& user) {
        const std::string name = user ? user->name : "";
        set_lines(name.empty() ? PlatformDialog::tr("已登录") : qtext(name),
                  PlatformDialog::tr("登录信息已保存在本机。"));
        platform_action->setText(PlatformDialog::tr("B站已登录"));
    };

    // One poll of the current key; the chain ends with the dialog, an error, "success" or "expired".
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [this, dialog, set_lines, logged_in, detail, weak = std::weak_ptr<std::function<void()>>(poll)] {
        // login_key is read at each run and not fixed when the chain starts, so a run that was
        // waiting while a new code was made asks about the new one. An empty key ends the chain.
        if (login_key.empty() || !dialog) return;
        _async([services = services, key = login_key] { return services->parser.bilibili_login.poll(key); },
               [dialog, set_lines, logged_in, weak](const BiliPoll& answer) {
                   if (!dialog) return;
                   if (answer.state == BiliLoginState::success) {
                       logged_in(answer.user);
                       return;
                   }
                   if (answer.state == BiliLoginState::expired) {
                       set_lines(PlatformDialog::tr("二维码已过期"),
                                 PlatformDialog::tr("请重新生成二维码。"));
                       return;
                   }
                   // Neither end state was met, so the chain goes on. Any state other than scanned
                   // is shown as waiting.
                   if (answer.state == BiliLoginState::scanned)
                       set_lines(PlatformDialog::tr("已扫码"), PlatformDialog::tr("请在手机 B站确认登录。"));
                   else
                       set_lines(PlatformDialog::tr("等待扫码"), PlatformDialog::tr("请使用手机 B站扫码。"));
                   // The next poll starts 1.5 seconds after the answer, not after the request, so
                   // a slow answer cannot make the polls of one chain overlap. lock() gives an
                   // empty pointer once the owner is gone, and with dialog as its context the
                   // timer is dropped when the dialog is destroyed.
                   if (auto next = weak.lock()) QTimer::singleShot(1500, dialog, [next] { (*next)(); });
               },
               [dialog, detail](std::exception_ptr error) {
                   // No timer is set here, so an error ends the polling until a new code is
                   // generated. The first line keeps its last state and only the detail changes.
                   if (dialog) detail->setText(qtext(error_message(error)));
               });
    };
    // The chain's function is owned by the generate button (and by pending timers), so it ends with
    // the dialog; it refers to itself only weakly.

    QPushButton* generate = _button(
        body, PlatformDialog::tr("生成二维码"),
        [this, dialog, area, set_lines, detail, poll] {
            set_lines(PlatformDialog::tr("正在生成"), PlatformDialog::tr("请稍候…"));
            _async([services = services] { return services->parser.bilibili_login.create_qr(); },
                   [this, dialog, area, set_lines, poll](const BiliQrCode& answer) {
                       if (!dialog) return;
                       // The key has to be stored before the timer below fires, because poll takes
                       // it from login_key. A code that arrives after the dialog is gone has been
                       // dropped above and leaves the key alone.
                       login_key = answer.key;
                       QImage image;
                       // qr_png is the Base64 text of a PNG image. It is decoded and scaled to the
                       // same 190 × 190 at which the label is fixed below, so the picture fills
                       // the label exactly.
                       image.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(answer.qr_png)),
                                          "PNG");
                       qr_image = QPixmap::fromImage(scaled_lanczos(image, 190, 190));
                       area->setText({});
                       area->setFixedSize(190, 190);
                       area->setPixmap(qr_image);
                       set_lines(PlatformDialog::tr("等待扫码"), PlatformDialog::tr("请使用手机 B站扫码。"));
                       // The first poll comes after half a second, sooner than the later steps of
                       // 1.5 seconds. This timer holds a strong reference, so the function still
                       // exists when it fires.
                       QTimer::singleShot(500, dialog, [poll] { (*poll)(); });
                   },
                   [dialog, detail](std::exception_ptr error) {
                       if (dialog) detail->setText(qtext(error_message(error)));
                   });
        },
        true);
    QPushButton* logout = _button(body, PlatformDialog::tr("退出登录"), [this, area, set_lines, detail] {
        // Clearing the login rewrites the settings file, which can fail; the dialog reports it and the
        // login stays as it was.
        try {
            parser.bilibili_login.logout();
        } catch (const std::exception& error) {
            append_app_log("操作失败：" + error_kind(error) + ": " + error.what());
            detail->setText(PlatformDialog::tr("退出登录失败：%1").arg(qtext(error.what())));
            return;
        }
        // Reached only after logout() has returned without an exception, so the header button, the
        // two lines and the code area change together. On a failure all but the detail line stay
        // as they were.
        platform_action->setText(PlatformDialog::tr("登录 B站"));
        set_lines(PlatformDialog::tr("尚未登录"), PlatformDialog::tr("本机登录信息已清除。"));
        qr_image = QPixmap();
        show_qr_hint(area);
    });
    add_button_row(layout, {generate, logout}, 14, 14);
    layout->addStretch(1);

    // Any state but success is ignored, which leaves the "尚未登录" set above.
    _async([services = services] { return services->parser.bilibili_login.saved(false); },
           [dialog, logged_in](const BiliSavedLogin& answer) {
               if (dialog && answer.state == BiliLoginState::success) logged_in(answer.user);
           });
}

// YouTube network -------------------------------------------------------------------------------------

void NativeApplication::_proxy_dialog() {
    auto [window, body] = _modal(PlatformDialog::tr("YouTube 网络设置"), "480x330");
    QVBoxLayout* layout = body_layout(body);
    add_dialog_head(layout, body, QStringLiteral("YOUTUBE"), PlatformDialog::tr("网络设置"),
                    PlatformDialog::tr("留空时自动读取可用的系统代理；失效的本机端口会被自动跳过。"), 400,
                    14);

    auto* field = new QLineEdit(body);
    field->setObjectName("proxy_field");
    field->setFont(ui_font(Face::S, 10));
    field->setPlaceholderText(PlatformDialog::tr("代理地址，例如 http://127.0.0.1:7890；留空自动"));
    layout->addWidget(field);
    QLabel* status = make_dialog_label(body, PlatformDialog::tr("正在读取…"),
                                       {.face = Face::Y, .points = 8, .color = COLORS.muted});
    status->setObjectName("proxy_status");
    add_with_margins(layout, status, 0, 9, 0, 9);

    const QPointer<QDialog> dialog(window);
    // Used for the first reading and again after saving, so the field then shows what the settings
    // hold and not simply what was typed.
    const auto render = [field, status](const ProxyStatus& proxy) {
        field->setText(qtext(proxy.configured));
        status->setText(qtext(proxy_status_line(proxy)));
    };
    // Automatic is stored as an empty proxy, so "恢复自动" has the same effect as saving an empty
    // field or one of spaces alone, which are trimmed away. Writing and reading back share one
    // try: if either throws, the message appears in red and the dialog stays open.
    const auto save = [this, dialog, field, status, render](bool automatic) {
        try {
            settings.set_proxy(automatic ? "" : text::trim(field->text().toStdString()));
            render(settings.proxy_status());
        } catch (const std::exception& error) {
            status->setText(qtext(error.what()));
            set_label_color(status, COLORS.red);
            return;
        }
        _set_notice("ok", PlatformDialog::tr("YouTube 网络设置已保存").toStdString());
        // The delay leaves the new status on screen for a moment before the window goes. The user
        // may have closed the dialog by then, hence the context object and the test.
        QTimer::singleShot(350, dialog, [dialog] {
            if (dialog) dialog->close();
        });
    };
    add_button_row(layout,
                   {_button(
                        body, PlatformDialog::tr("保存"), [save] { save(false); }, true),
                    _button(body, PlatformDialog::tr("恢复自动"), [save] { save(true); }),
                    _button(body, PlatformDialog::tr("取消"),
                            [dialog] {
                                if (dialog) dialog->close();
                            })},
                   14, 14);
    layout->addStretch(1);

    // Until the answer comes the line reads "正在读取…"; a failure replaces that line and leaves the
    // field as it is.
    _async([services = services] { return services->settings.proxy_status(); },
           [dialog, render](const ProxyStatus& proxy) {
               if (dialog) render(proxy);
           },
           [dialog, status](std::exception_ptr error) {
               if (dialog) status->setText(qtext(error_message(error)));
           });
}

// Douyin verification ---------------------------------------------------------------------------------

void NativeApplication::_douyin_dialog() {
    // The buttons follow the course of a verification: the first opens the browser window, the
    // second captures its result, the third clears what was saved. Each of the three calls returns
    // a record, and render shows it here and on the header button.
    auto [window, body] = _modal(PlatformDialog::tr("抖音浏览器验证"), "500x360");
    QVBoxLayout* layout = body_layout(body);
    add_dialog_head(layout, body, QStringLiteral("DOUYIN"), PlatformDialog::tr("浏览器验证"),
                    PlatformDialog::tr("只有抖音站点要求验证时才会打开专用 %1 "
                                       "窗口；主程序始终是本地原生界面。完成页面提示后回到这里保存。")
                        .arg(qtext(parser.douyin_auth.browser_name())),
                    420, 16);

    QLabel* box = add_status_box(layout, body, QStringLiteral("douyin_status"), 410);

    const QPointer<QDialog> dialog(window);
    const auto render = [this, box](const DouyinStatus& record) {
        const bool verified = record.verified;
        box->setText(verified ? PlatformDialog::tr("验证已保存，可以重新解析视频。")
                              : PlatformDialog::tr("尚未验证；遇到解析提示时先打开验证页。"));
        // The colour is set for both outcomes because a failed capture turns the box red, and the
        // next result has to undo that.
        set_label_color(box, verified ? COLORS.green : COLORS.text);
        platform_action->setText(verified ? PlatformDialog::tr("抖音已验证")
                                          : PlatformDialog::tr("抖音验证"));
    };

    QPushButton* open = _button(
        body, PlatformDialog::tr("打开验证页"),
        [this, dialog, box, render] {
            box->setText(PlatformDialog::tr("正在打开专用验证窗口…"));
            const std::string link = text::trim(url_entry->text().toStdString());
            _async([services = services, link] { return services->parser.douyin_auth.start(link); },
                   [dialog, box, render](const DouyinStatus& answer) {
                       if (!dialog) return;
                       render(answer);
                       // This has to follow render, which writes its own text to the box; the
                       // colour and the header button set by render stay.
                       box->setText(PlatformDialog::tr("验证窗口已打开，请完成页面提示后点击保存。"));
                   });
        },
        true);
    QPushButton* save = _button(body, PlatformDialog::tr("完成并保存"), [this, dialog, box, render] {
        _async([services = services] { return services->parser.douyin_auth.capture(); },
               [this, dialog, render](const DouyinStatus& answer) {
                   // The test comes first, so an answer after the dialog is gone changes neither
                   // the header button nor the notice.
                   if (!dialog) return;
                   render(answer);
                   _set_notice("ok", PlatformDialog::tr("抖音验证已保存").toStdString());
               },
               [dialog, box](std::exception_ptr error) {
                   if (!dialog) return;
                   box->setText(qtext(error_message(error)));
                   set_label_color(box, COLORS.red);
               });
    });
    QPushButton* clear = _button(body, PlatformDialog::tr("清除"), [this, render] {
        try {
            // The record returned by clear() is shown at once, without a second status call. A
            // failure, like that of status() below, goes to _show_error and leaves the text of the
            // box unchanged.
            render(parser.douyin_auth.clear());
        } catch (const std::exception& error) {
            _show_error(error);
        }
    });
    add_button_row(layout, {open, save, clear}, 18, 18);
    layout->addStretch(1);

    try {
        render(parser.douyin_auth.status());
    } catch (const std::exception& error) {
        _show_error(error);
    }
}

// Danmaku settings ------------------------------------------------------------------------------------

void NativeApplication::_danmaku_dialog() {
    auto [window, body] = _modal(DanmakuDialog::tr("弹幕设置"), "460x440");
    QVBoxLayout* layout = body_layout(body);
    QLabel* note =
        add_dialog_head(layout, body, QStringLiteral("BILIBILI"), DanmakuDialog::tr("弹幕设置"),
                        DanmakuDialog::tr("转换为 ASS 字幕时使用；字号和显示区域会按视频分辨率缩放。"), 400, 14);
    grow_for_note(window, note);  // the form below has no room to spare
    const DanmakuOptions options = from_json<DanmakuOptions>(settings.danmaku_settings());

    auto* form = new QFormLayout();
    form->setHorizontalSpacing(14);
    form->setVerticalSpacing(8);
    // The range and decimals have to be set before the value: a fresh QDoubleSpinBox ends at
    // 99.99, so an opacity of 100 set first would be cut. The value is fitted to the limits and
    // rounded: a stored opacity of 0.847 appears as 85 % and is saved as 0.85, and an area of 0.05
    // appears as 10 %.
    const auto number = [body](double value, double low, double high, double step, int decimals,
                               const QString& suffix, const char* name) {
        auto* field = new QDoubleSpinBox(body);
        field->setObjectName(name);
        field->setRange(low, high);
        field->setSingleStep(step);
        field->setDecimals(decimals);
        field->setValue(value);
        field->setSuffix(suffix);
        return field;
    };
    auto* font = new QLineEdit(qtext(options.font_family), body);
    font->setObjectName("danmaku_font");
    const QString seconds = DanmakuDialog::tr(" 秒");
    QDoubleSpinBox* scale =
        number(options.font_scale, 0.3, 3, 0.1, 1, DanmakuDialog::tr(" 倍"), "danmaku_scale");
    QDoubleSpinBox* scroll = number(options.scroll_duration, 2, 30, 0.5, 1, seconds, "danmaku_scroll");
    QDoubleSpinBox* fixed = number(options.fixed_duration, 1, 20, 0.5, 1, seconds, "danmaku_fixed");
    // The options hold fractions and the fields show percent, so 0.8 appears as 80; save divides
    // by 100 again. The scroll area below works the same way.
    QDoubleSpinBox* opacity =
        number(options.opacity * 100, 0, 100, 5, 0, QStringLiteral(" %"), "danmaku_opacity");
    QDoubleSpinBox* area =
        number(options.scroll_area * 100, 10, 100, 5, 0, QStringLiteral(" %"), "danmaku_area");
    auto* density = new QSpinBox(body);
    density->setObjectName("danmaku_density");
    density->setRange(0, 1000);
    // The special text replaces the number at the lowest value of the range, so 0 reads "不限".
    // Another minimum would move that text to another number.
    density->setSpecialValueText(DanmakuDialog::tr("不限"));
    density->setSuffix(DanmakuDialog::tr(" 条"));
    density->setValue(static_cast<int>(options.max_on_screen));
    const auto label = [body](const QString& text) {
        return make_dialog_label(body, text, {.face = Face::Y, .points = 9, .color = COLORS.muted});
    };
    form->addRow(label(DanmakuDialog::tr("字体")), font);
    form->addRow(label(DanmakuDialog::tr("字号")), scale);
    form->addRow(label(DanmakuDialog::tr("滚动弹幕时长")), scroll);
    form->addRow(label(DanmakuDialog::tr("顶部/底部停留")), fixed);
    form->addRow(label(DanmakuDialog::tr("不透明度")), opacity);
    form->addRow(label(DanmakuDialog::tr("滚动区域")), area);
    form->addRow(label(DanmakuDialog::tr("同屏最多")), density);
    layout->addLayout(form);

    auto* filters = new QFrame(body);
    auto* filter_row = new QHBoxLayout(filters);
    filter_row->setContentsMargins(0, 12, 0, 0);
    // The check box is returned so that save can read it and the defaults button can clear it. A
    // tick means that this kind is blocked.
    const auto box = [filters, filter_row](const QString& text, bool on, const char* name) {
        auto* check = new QCheckBox(text, filters);
        check->setObjectName(name);
        check->setChecked(on);
        filter_row->addWidget(check);
        return check;
    };
    filter_row->addWidget(label(DanmakuDialog::tr("屏蔽")));
    QCheckBox* no_scroll = box(DanmakuDialog::tr("滚动"), options.block_scrolling, "block_scrolling");
    QCheckBox* no_top = box(DanmakuDialog::tr("顶部"), options.block_top, "block_top");
    QCheckBox* no_bottom = box(DanmakuDialog::tr("底部"), options.block_bottom, "block_bottom");
    QCheckBox* no_colour = box(DanmakuDialog::tr("彩色"), options.block_coloured, "block_coloured");
    filter_row->addStretch(1);
    layout->addWidget(filters);

    const QPointer<QDialog> dialog(window);
    const auto save = [=, this] {
        // Starting from the options read on opening keeps any field that has no control here; only
        // those assigned below change. The captures are copies because the click comes after this
        // function has returned.
        DanmakuOptions changed = options;
        changed.font_family = text::trim(font->text().toStdString());
        if (changed.font_family.empty()) changed.font_family = DanmakuOptions{}.font_family;
        changed.font_scale = scale->value();
        changed.scroll_duration = scroll->value();
        changed.fixed_duration = fixed->value();
        changed.opacity = opacity->value() / 100;
        changed.scroll_area = area->value() / 100;
        changed.max_on_screen = density->value();
        changed.block_scrolling = no_scroll->isChecked();
        changed.block_top = no_top->isChecked();
        changed.block_bottom = no_bottom->isChecked();
        changed.block_coloured = no_colour->isChecked();
        try {
            settings.set_danmaku_settings(to_json(changed));
        } catch (const std::exception& error) {
            // Only the message of the original exception is passed on, wrapped in an AppError. The
            // return keeps the dialog open with its entries, so the user can try again.
            _show_error(std::make_exception_ptr(AppError(error.what())));
            return;
        }
        _set_notice("ok", DanmakuDialog::tr("弹幕设置已保存").toStdString());
        if (dialog) dialog->close();
    };
    add_button_row(layout,
                   {_button(body, DanmakuDialog::tr("保存"), save, true),
                    _button(body, DanmakuDialog::tr("恢复默认"),
                            [=] {
                                // This fills the form and stores nothing: the defaults take effect
                                // with "保存", and "取消" still leaves the stored settings as they
                                // were.
                                const DanmakuOptions defaults;
                                font->setText(qtext(defaults.font_family));
                                scale->setValue(defaults.font_scale);
                                scroll->setValue(defaults.scroll_duration);
                                fixed->setValue(defaults.fixed_duration);
                                opacity->setValue(defaults.opacity * 100);
                                area->setValue(defaults.scroll_area * 100);
                                density->setValue(static_cast<int>(defaults.max_on_screen));
                                // Unlike the values above, the four filters are switched off here
                                // directly and not read from defaults, so a changed default for
                                // them has to be followed here.
                                for (QCheckBox* check : {no_scroll, no_top, no_bottom, no_colour})
                                    check->setChecked(false);
                            }),
                    _button(body, DanmakuDialog::tr("取消"),
                            [dialog] {
                                if (dialog) dialog->close();
                            })},
                   14, 14);
    layout->addStretch(1);
}

}  // namespace orvanta::ui
