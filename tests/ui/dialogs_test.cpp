// The dialogs over the main window, on the fakes: batch parsing and queuing, Bilibili QR login,
// YouTube network settings, Douyin verification and the online update.
#include <QApplication>
#include <QByteArray>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "config/identity.hpp"
#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "engines/bilibili_login.hpp"
#include "support/fake_tools.hpp"
#include "support/test_env.hpp"
#include "ui/dialog_texts.hpp"
#include "ui/image_scale.hpp"
#include "ui_test.hpp"
#include "updater/update_fixture.hpp"
#include "util/text.hpp"

#include <qrencode.h>

namespace orvanta::testing {

namespace {

// Decodes the string as UTF-8, which the Chinese texts need.
QString q(const std::string& value) {
    return QString::fromStdString(value);
}

// Gives null when no modal window is active or when the active one is not a QDialog. With several
// modal windows open it sees only the active one.
QDialog* open_dialog() {
    return qobject_cast<QDialog*>(QApplication::activeModalWidget());
}

// Both the widget type and the object name must match. A null dialog gives null, so a dialog that
// failed to open does not crash the lookup itself.
template <typename Widget>
Widget* find(QWidget* dialog, const char* name) {
    return dialog ? dialog->findChild<Widget*>(name) : nullptr;
}

// Matches the whole visible label, so renaming a button in the program means renaming it here.
// Tests click the result directly and rely on the label being present.
QPushButton* button(QWidget* dialog, const QString& text) {
    for (QPushButton* candidate : dialog->findChildren<QPushButton*>())
        if (candidate->text() == text) return candidate;
    return nullptr;
}

// Returns the texts of one top-level row, column by column. A row that does not exist gives an
// empty list, because the loop tests the item before reading it.
QStringList row(QTreeWidget* list, int index) {
    QStringList cells;
    QTreeWidgetItem* item = list->topLevelItem(index);
    for (int column = 0; item && column < list->columnCount(); ++column) cells << item->text(column);
    return cells;
}

// Each number gives a distinct link: 2 gives the id video2xx, the one the fake yt-dlp is told to
// fail in the batch test.
std::string youtube_link(int n) {
    return "https://www.youtube.com/watch?v=video" + std::to_string(n) + "xx";
}

}  // namespace

// The first two slots test plain functions without a window; each of the others builds its own
// WindowFixture and drives the real dialogs through their widgets.
class Dialogs : public QObject {
    Q_OBJECT

  private slots:

    void dialog_texts() {
        struct Case {
            std::string input;
            std::size_t limit;
            std::string expected;
        };
        // The line breaks and spaces between the letters collapse into one space, so the length is
        // 60 + 1 + 39 = 100. Cut to 46, that leaves 45 letters and the ellipsis.
        const std::string long_input =
            std::string(60, 'a') + "\n\n  " + std::string(39, 'b');  // 100 characters
        // The limit counts characters, not bytes, and includes the ellipsis: four Chinese
        // characters, 50 letters and the ellipsis make 55. A text of exactly 46 is left whole, and
        // the wide space U+3000 collapses like an ordinary one.
        const Case cases[] = {
            {"  https://b23.tv/x  \t", 46, "https://b23.tv/x"},
            {"一\n二\u3000\u3000三", 46, "一 二 三"},
            {long_input, 46, std::string(45, 'a') + "…"},
            {std::string(46, 'x'), 46, std::string(46, 'x')},
            {"视频标题" + std::string(60, 'y'), 55, "视频标题" + std::string(50, 'y') + "…"},
        };
        for (const Case& c : cases) QCOMPARE(ui::shorten_text(c.input, c.limit), c.expected);
        // The ellipsis takes three bytes in UTF-8 but counts as one character, so the length is
        // exactly the limit.
        QCOMPARE(text::length(ui::shorten_text(long_input, 46)), std::size_t{46});

        Json manual = Json::object({{"configured", "http://127.0.0.1:7890"},
                                    {"effective", "http://127.0.0.1:7890"},
                                    {"source", "manual"}});
        QCOMPARE(ui::proxy_status_line(from_json<ProxyStatus>(manual)),
                 std::string("当前：手动代理  http://127.0.0.1:7890"));
        const Json direct = Json::object({{"configured", ""}, {"effective", ""}, {"source", "none"}});
        QCOMPARE(ui::proxy_status_line(from_json<ProxyStatus>(direct)), std::string("当前：直连  "));
        QCOMPARE(ui::proxy_source_name("system"), std::string("系统代理"));
        QCOMPARE(ui::proxy_source_name("environment"), std::string("环境代理"));
        // A source name the function does not know reads as a direct connection, the same as
        // "none".
        QCOMPARE(ui::proxy_source_name("other"), std::string("直连"));

        // The notes are built in steps: a stock sentence when the manifest has neither summary nor
        // notes, the summary alone when there are no notes, and otherwise the summary, a blank
        // line and one bullet for each note.
        QCOMPARE(ui::update_notes_text(from_json<UpdateManifest>(Json::object())),
                 std::string("新版本已经可以下载。"));
        QCOMPARE(ui::update_notes_text(from_json<UpdateManifest>(Json::object({{"summary", "修复。"}}))),
                 std::string("修复。"));
        QCOMPARE(ui::update_notes_text(from_json<UpdateManifest>(
                     Json::object({{"summary", "修复。"}, {"notes", {"一", "二"}}}))),
                 std::string("修复。\n\n• 一\n• 二"));
        QCOMPARE(ui::update_percent(512, 1024), 50);
        // A total of zero must not be divided by: with bytes already received it counts as
        // complete, with none received as 0%.
        QCOMPARE(ui::update_percent(3, 0), 100);
        QCOMPARE(ui::update_percent(0, 0), 0);
        // More bytes than announced are capped, so 2048 of 1024 shows 100 and not 200.
        QCOMPARE(ui::update_percent(2048, 1024), 100);
        // The unit is chosen for each number separately: 512 stays in bytes while 1024 becomes 1.0
        // KB.
        QCOMPARE(ui::update_progress_text(512, 1024), std::string("正在下载：50%\u3000512 B / 1.0 KB"));
    }

    void qr_codes_stay_readable_at_190_pixels() {
        // The login address of the sample answer, as the dialog shows it: every module centre of the
        // scaled picture is still clearly dark or light, matching the encoder's own matrix.
        const Json generate = Json::parse(read_file(sample("bilibili-qrcode-generate.json")));
        const std::string address = generate["data"]["url"].get<std::string>();
        QImage png;
        // The dialog's picture arrives as base64 text around a PNG, so it is decoded twice before
        // it can be scaled.
        QVERIFY(png.loadFromData(
            QByteArray::fromBase64(QByteArray::fromStdString(BilibiliLogin::_qr_png_base64(address))),
            "PNG"));
        const QImage scaled = ui::scaled_lanczos(png, 190, 190);
        QCOMPARE(scaled.size(), QSize(190, 190));

        // Version 0 lets the library choose the smallest size that fits. The comparison works only
        // while the error level, mode and case setting here give the same matrix as the picture's
        // encoder; change one side and the other must follow.
        QRcode* code = QRcode_encodeString(address.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
        QVERIFY(code);
        const int modules = code->width;
        // For a code 41 modules wide this is 190 / 49, about 3.88 pixels to a module. A module is
        // then not a whole number of pixels, which is why the quality of the scaling matters.
        const double pitch = 190.0 / (modules + 2 * 4);  // four light modules of border on each side
        int unclear = 0;
        for (int y = 0; y < modules; ++y)
            for (int x = 0; x < modules; ++x) {
                // The library keeps several flags in each byte; only the lowest bit says whether
                // the module is dark.
                const bool dark = code->data[y * modules + x] & 1;
                // Adding 4.5 skips the four border modules and goes to the middle of this one.
                // With a pitch of 3.88, module 0 is sampled at pixel 17.
                const QColor pixel = scaled.pixelColor(static_cast<int>((x + 4.5) * pitch),
                                                       static_cast<int>((y + 4.5) * pitch));
                const int grey = qGray(pixel.rgb());
                // Dark may reach 96 and light must be at least 160. A grey between them counts as
                // unclear whichever way the module should be.
                if (dark ? grey > 96 : grey < 160) ++unclear;
            }
        // Freed before the comparison, because a failing QCOMPARE returns from the function at
        // once and would skip the call.
        QRcode_free(code);
        QCOMPARE(unclear, 0);

        // A picture of one colour must come out unchanged in the corner as well as inside, which
        // shows that the scaling weights still add up to one where the filter runs over the edge.
        QImage flat(264, 264, QImage::Format_ARGB32);
        flat.fill(QColor(10, 20, 30));
        const QImage same = ui::scaled_lanczos(flat, 190, 190);
        QCOMPARE(same.pixelColor(0, 0), QColor(10, 20, 30));
        QCOMPARE(same.pixelColor(95, 120), QColor(10, 20, 30));
        // An empty picture gives an empty result, not a blank one of 190 by 190.
        QVERIFY(ui::scaled_lanczos(QImage(), 190, 190).isNull());
    }

    void batch_parses_rows_and_queues_the_successes() {
        WindowFixture fixture(hanging_download());
        ui::NativeApplication& app = fixture.app();
        // Every link gets the same sample description except video2xx, which fails with the given
        // error. The downloads hang, so the queued jobs are still there when they are counted.
        configure_fake_ytdlp(Json::object({{"dump", sample("ytdlp-dump-youtube.json").string()},
                                           {"download", hanging_download()},
                                           {"fail_urls", {{"video2xx", "ERROR: Video unavailable"}}}}));
        app.switch_platform("youtube");
        app.url_entry->setText(q(youtube_link(1)));
        app._batch_dialog();
        QDialog* dialog = open_dialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("YouTube批量解析"));
        auto* input = find<QPlainTextEdit>(dialog, "batch_input");
        QCOMPARE(input->toPlainText(), q(youtube_link(1)));  // taken over from the main window
        auto* list = find<QTreeWidget>(dialog, "batch_tree");
        auto* status = find<QLabel>(dialog, "batch_status");
        auto* detail = find<QLabel>(dialog, "batch_detail");
        QCOMPARE(status->text(), QStringLiteral("已识别 1 个链接"));  // not "等待输入" with a link in the box
        QVERIFY(find<QComboBox>(dialog, "batch_container"));

        // Links are picked out of running text: two are split by a line break and two by a Chinese
        // word with spaces around it.
        input->setPlainText(q(youtube_link(1) + "\n" + youtube_link(2) + " 和 " + youtube_link(3)));
        QCOMPARE(status->text(), QStringLiteral("已识别 3 个链接"));
        button(dialog, QStringLiteral("开始批量解析"))->click();
        QCOMPARE(list->topLevelItemCount(), 3);
        // Read right after the click, before the event loop can deliver a result, so the rows
        // exist and the queue button is still off.
        QCOMPARE(status->text(), QStringLiteral("准备解析 3 个视频"));
        QVERIFY(!button(dialog, QStringLiteral("全部加入下载队列"))->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("解析完成：成功 2，失败 1"), 60000);
        // One failure among three does not turn the summary red; it keeps the success colour.
        QVERIFY(status->styleSheet().contains("#58d39b"));
        QCOMPARE(row(list, 1)[2], QStringLiteral("解析失败"));
        // Column 2 holds the state, while columns 1 and 3 keep a dash until a parse fills them in.
        QCOMPARE(row(list, 1)[1], QStringLiteral("—"));
        for (int i : {0, 2}) {
            QCOMPARE(row(list, i)[2], QStringLiteral("解析成功"));
            QVERIFY(row(list, i)[1] != QStringLiteral("—"));
            QVERIFY(row(list, i)[3] != QStringLiteral("—"));
        }
        // The detail line follows the selected row: a failed row shows its error in red, a parsed
        // one just its link.
        list->setCurrentItem(list->topLevelItem(1));
        QVERIFY(detail->text().contains(QStringLiteral("ERROR: Video unavailable")));
        QVERIFY(detail->styleSheet().contains("#ff6f83"));
        list->setCurrentItem(list->topLevelItem(0));
        QCOMPARE(detail->text(), q(youtube_link(1)));

        // The format is chosen after parsing and applies to the whole batch; the first job's
        // container, checked at the end, is its lower-case form.
        find<QComboBox>(dialog, "batch_container")->setCurrentText("MKV");
        button(dialog, QStringLiteral("全部加入下载队列"))->click();
        // The row that failed to parse is not tried again and does not count as a queuing failure,
        // so the totals are 2 and 0.
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("已加入队列：2，失败 0"), 30000);
        QCOMPARE(row(list, 0)[2], QStringLiteral("已加入队列"));
        QCOMPARE(row(list, 1)[2], QStringLiteral("解析失败"));
        // The button stays off after queuing, so a second click cannot add the same videos again.
        QVERIFY(!button(dialog, QStringLiteral("全部加入下载队列"))->isEnabled());
        QCOMPARE(app.notice_title->text(), QStringLiteral("批量任务已加入"));
        QCOMPARE(app.notice_detail->text(), QStringLiteral("成功加入 2 个下载任务。"));
        QCOMPARE(app.jobs_tree->topLevelItemCount(), 2);
        const Json jobs = jobs_reply(app.jobs.list(Platform::youtube))["jobs"];
        QCOMPARE(json::text_of(jobs[0], "container"), std::string("mkv"));
    }

    void batch_limit_keeps_rows_and_closing_mid_run_changes_nothing() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        // The hang setting keeps the parses running long enough to see the rows in progress and to
        // close the dialog in the middle of them.
        configure_fake_ytdlp(
            Json::object({{"dump", sample("ytdlp-dump-youtube.json").string()}, {"hang", 1}}));
        app.switch_platform("youtube");
        app._batch_dialog();
        // The guarded pointer turns null when the dialog is deleted, which is how the test later
        // proves that it is gone.
        QPointer<QDialog> dialog = open_dialog();
        auto* input = find<QPlainTextEdit>(dialog, "batch_input");
        auto* list = find<QTreeWidget>(dialog, "batch_tree");
        auto* status = find<QLabel>(dialog, "batch_status");

        // A first run leaves one row in the list, so the refused run has something to preserve.
        input->setPlainText(q(youtube_link(1)));
        button(dialog, QStringLiteral("开始批量解析"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QStringLiteral("解析完成")), 60000);
        std::string many;
        // 51 links, one more than the limit of 50 that the error must name. The whole run is
        // refused instead of being cut to the first 50, so the single old row stays.
        for (int i = 1; i <= 51; ++i) many += youtube_link(i) + "\n";
        input->setPlainText(q(many));
        button(dialog, QStringLiteral("开始批量解析"))->click();
        QVERIFY(status->text().contains(QStringLiteral("50")));
        QVERIFY(status->styleSheet().contains("#ff6f83"));
        QCOMPARE(list->topLevelItemCount(), 1);

        input->setPlainText(q(youtube_link(5) + "\n" + youtube_link(6)));
        button(dialog, QStringLiteral("开始批量解析"))->click();
        // Every row shows the parse at once, though the pool has room for three.
        QTRY_COMPARE_WITH_TIMEOUT(row(list, 0)[2], QStringLiteral("正在解析"), 20000);
        QCOMPARE(row(list, 1)[2], QStringLiteral("正在解析"));
        // Remembered before closing, so that a late result that changes the main window's notice
        // would show up in the comparison below.
        const QString notice = app.notice_title->text();
        dialog->close();
        // Deferred deletions normally wait until control returns to the event loop. Delivering
        // them here destroys the dialog while its parses are still running.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(dialog.isNull());
        QTest::qWait(2500);  // the parses end meanwhile; their results have nowhere to go
        QCOMPARE(app.notice_title->text(), notice);
        QVERIFY(!text::contains(read_file(paths().log_file), "操作失败"));
    }

    void bilibili_login_walks_to_success() {
        // One fake server stands in for both hosts, and the routes are set before the window
        // exists, so its requests already find them.
        FakeServer passport(Scheme::Https, {"passport.bilibili.com", "api.bilibili.com"});
        passport.route("passport.bilibili.com");
        passport.route("api.bilibili.com");
        passport.serve_text("/x/passport-login/web/qrcode/generate", 200,
                            read_file(sample("bilibili-qrcode-generate.json")));
        // Handlers run on the server's threads while the test reads the count, hence the atomic.
        // The handler holds its own share of it through the captured pointer.
        auto polls = std::make_shared<std::atomic<int>>(0);
        passport.server().Get("/x/passport-login/web/qrcode/poll", [polls](const httplib::Request&,
                                                                           httplib::Response& response) {
            // The old value is kept, so the polls are numbered from 0: waiting, then scanned, then
            // success with the login cookies from the third on.
            const int n = (*polls)++;
            if (n == 0) {
                response.set_content(read_file(sample("bilibili-qrcode-poll-waiting.json")),
                                     "application/json");
            } else if (n == 1) {
                response.set_content(read_file(sample("bilibili-qrcode-poll-scanned.json")),
                                     "application/json");
            } else {
                // The headers are a multimap, so the second Set-Cookie is added beside the first
                // and does not replace it.
                response.headers.emplace("Set-Cookie", "SESSDATA=abc%2C123; Path=/; Domain=bilibili.com");
                response.headers.emplace("Set-Cookie", "bili_jct=csrf; Path=/; Domain=bilibili.com");
                response.set_content(read_file(sample("bilibili-qrcode-poll-success.json")),
                                     "application/json");
            }
        });
        passport.serve_text("/x/web-interface/nav", 200, read_file(sample("bilibili-nav.json")));

        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        app.switch_platform("bilibili");
        app._open_platform_dialog();
        QDialog* dialog = open_dialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("B站扫码登录"));
        auto* state = find<QLabel>(dialog, "login_state");
        auto* detail = find<QLabel>(dialog, "login_detail");
        auto* area = find<QLabel>(dialog, "qr_area");
        QCOMPARE(state->text(), QStringLiteral("尚未登录"));
        QCOMPARE(area->text(), QStringLiteral("点击生成二维码"));

        button(dialog, QStringLiteral("生成二维码"))->click();
        // Each state is waited for in turn and lasts only until the next poll moves it on, so the
        // order of these waits must follow the order of the served answers.
        QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("等待扫码"), 20000);
        QCOMPARE(area->size(), QSize(190, 190));
        QVERIFY(!area->pixmap().isNull());
        QCOMPARE(app.qr_image.size(), QSize(190, 190));
        QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("已扫码"), 20000);
        QCOMPARE(detail->text(), QStringLiteral("请在手机 B站确认登录。"));
        QTRY_COMPARE_WITH_TIMEOUT(detail->text(), QStringLiteral("登录信息已保存在本机。"), 20000);
        QVERIFY(state->text() != QStringLiteral("已扫码"));
        QCOMPARE(app.platform_action->text(), QStringLiteral("B站已登录"));
        QVERIFY(!login_cookie_of(app.settings.bili_auth()).empty());
        // Leaves time for a further poll to arrive. The count must stay at the three that were
        // needed, since the server would go on answering.
        QTest::qWait(1800);
        QCOMPARE(polls->load(), 3);  // success ends the chain

        // Logging out takes effect within the click: the main window's button, the dialog's state,
        // the code area and the stored cookie are all checked without a wait.
        button(dialog, QStringLiteral("退出登录"))->click();
        QCOMPARE(app.platform_action->text(), QStringLiteral("登录 B站"));
        QCOMPARE(state->text(), QStringLiteral("尚未登录"));
        QCOMPARE(area->text(), QStringLiteral("点击生成二维码"));
        QVERIFY(login_cookie_of(app.settings.bili_auth()).empty());
    }

    void failed_logout_is_reported_in_the_dialog() {
#ifdef _WIN32
        QSKIP("not on Windows: a full disk is simulated with a POSIX file size limit");
#else
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        // The login is stored directly, without the code scan, before the dialog opens and shows
        // the name.
        app.settings.save_bili_auth("SESSDATA=kept",
                                    from_json<BiliUser>(Json::object({{"name", "测试用户"}})));
        app.switch_platform("bilibili");
        app._open_platform_dialog();
        QPointer<QDialog> dialog = open_dialog();
        QVERIFY(dialog);
        auto* state = find<QLabel>(dialog, "login_state");
        auto* detail = find<QLabel>(dialog, "login_detail");
        QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("测试用户"), 20000);
        {
            // The limit lasts only for this block and covers just the logout click, so later
            // writes are not affected by it.
            FileSizeLimit full(1);  // the settings file cannot be rewritten
            button(dialog, QStringLiteral("退出登录"))->click();
        }
        QVERIFY(app.alive());
        QVERIFY(dialog);
        QVERIFY2(detail->text().startsWith(QStringLiteral("退出登录失败：")),
                 qPrintable(detail->text() + "/" + state->text()));
        // A failed logout must change nothing: the name stays in the dialog and the cookie stays
        // in the settings, so both still agree.
        QCOMPARE(state->text(), QStringLiteral("测试用户"));
        QCOMPARE(login_cookie_of(app.settings.bili_auth()), std::string("SESSDATA=kept"));
#endif
    }

    void network_dialog_keeps_invalid_proxies_and_closes_after_saving() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        app.switch_platform("youtube");
        app._open_platform_dialog();
        QPointer<QDialog> dialog = open_dialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("YouTube 网络设置"));
        auto* field = find<QLineEdit>(dialog, "proxy_field");
        auto* status = find<QLabel>(dialog, "proxy_status");
        // The status is filled in after the dialog opens, so the test waits for it before typing.
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("当前：直连  "), 20000);

        // Wrong in two ways: the scheme is not one for a proxy here, and the port is above 65535.
        field->setText("ftp://nowhere:99999");
        button(dialog, QStringLiteral("保存"))->click();
        QVERIFY(status->styleSheet().contains("#ff6f83"));
        QVERIFY(!status->text().startsWith(QStringLiteral("当前：")));
        // After a good save the dialog closes by itself but not at once, so checking straight away
        // that it is still open would prove nothing.
        QTest::qWait(500);
        QVERIFY(!dialog.isNull());

        field->setText("  127.0.0.1:7890 ");
        button(dialog, QStringLiteral("保存"))->click();
        QCOMPARE(app.notice_title->text(), QStringLiteral("YouTube 网络设置已保存"));
        QCOMPARE(app.settings.proxy_status().configured, std::string("http://127.0.0.1:7890"));
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 5000);

        app._open_platform_dialog();
        dialog = open_dialog();
        QTRY_COMPARE_WITH_TIMEOUT(find<QLineEdit>(dialog, "proxy_field")->text(),
                                  QStringLiteral("http://127.0.0.1:7890"), 20000);
        // This button saves and closes by itself, with no separate click on "保存".
        button(dialog, QStringLiteral("恢复自动"))->click();
        QCOMPARE(app.settings.proxy_status().configured, std::string(""));
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 5000);

        // The empty field says what it takes; "取消" leaves without saving what was typed.
        app._open_platform_dialog();
        dialog = open_dialog();
        field = find<QLineEdit>(dialog, "proxy_field");
        QVERIFY(field->placeholderText().contains(QStringLiteral("127.0.0.1:7890")));
        field->setText("127.0.0.1:8888");
        // Taken before cancelling, because a cancelled dialog must leave the main window's notice
        // alone as well as the setting.
        const QString notice = app.notice_title->text();
        button(dialog, QStringLiteral("取消"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 5000);
        QCOMPARE(app.settings.proxy_status().configured, std::string(""));
        QCOMPARE(app.notice_title->text(), notice);
    }

    void settings_dialog_previews_the_template_and_saves_it() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        app.settings_action->click();
        QPointer<QDialog> dialog = open_dialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("设置"));
        auto* field = find<QLineEdit>(dialog, "name_template_field");
        auto* preview = find<QLabel>(dialog, "name_preview");
        QCOMPARE(field->text(), QStringLiteral("{title}-{quality}"));
        // The preview has one line for a single video and one for a video in a collection. The
        // second adds the collection's folder and, as the template has no {index}, puts the number
        // 007 in front of the name.
        QCOMPARE(preview->text(), QStringLiteral("单个视频：示例视频标题-1080P.mp4\n"
                                                 "合集中的视频：示例合集/007 示例视频标题-1080P.mp4"));

        // The preview follows typing and the token buttons; a collection's number comes once.
        field->setText(QStringLiteral("{uploader}/{date} {title}"));
        // The template's own folder goes inside the collection's, and the automatic number goes
        // before the file name, not before the folder.
        QCOMPARE(preview->text(), QStringLiteral("单个视频：示例UP主/2024-05-01 示例视频标题.mp4\n"
                                                 "合集中的视频：示例合集/示例UP主/007 2024-05-01 示例视频标题.mp4"));
        // The token is inserted at the cursor, which setText left at the end of the field.
        find<QPushButton>(dialog, "token_index")->click();
        QCOMPARE(field->text(), QStringLiteral("{uploader}/{date} {title}{index}"));
        // Now that the template places {index} itself, the number appears there and the automatic
        // one in front is gone.
        QCOMPARE(preview->text(), QStringLiteral("单个视频：示例UP主/2024-05-01 示例视频标题.mp4\n"
                                                 "合集中的视频：示例合集/示例UP主/2024-05-01 示例视频标题007.mp4"));

        // A refused template is named in the error colour and never saved.
        field->setText(QStringLiteral("../{title}"));
        QCOMPARE(preview->text(),
                 QStringLiteral("文件名模板中的文件夹不能是“.”或“..”：文件只能保存在下载目录之内。"));
        QVERIFY(preview->styleSheet().contains("#ff6f83"));
        button(dialog, QStringLiteral("保存"))->click();
        // As in the network dialog, closing after a save is delayed, so the refusal shows only
        // after a pause.
        QTest::qWait(500);
        QVERIFY(!dialog.isNull());
        QCOMPARE(app.settings.file_name_template(), std::string("{title}-{quality}"));

        field->clear();
        QCOMPARE(preview->text(), QStringLiteral("文件名模板不能为空。"));
        field->setText(QStringLiteral("{platform}/{title}"));
        // A valid template must also clear the error colour left by the refused ones.
        QVERIFY(!preview->styleSheet().contains("#ff6f83"));
        find<QComboBox>(dialog, "language_combo")->setCurrentIndex(2);  // English
        button(dialog, QStringLiteral("保存"))->click();
        QCOMPARE(app.notice_title->text(), QStringLiteral("设置已保存"));
        QCOMPARE(app.settings.file_name_template(), std::string("{platform}/{title}"));
        // The chosen language is stored, yet the notice above and the preview below are still
        // Chinese: the open window does not switch.
        QCOMPARE(app.settings.language(), std::string("en"));
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 5000);

        // With a video shown, the preview names that one; "恢复默认" goes back to today's names.
        QVERIFY(fixture.parse_sample());
        app.settings_action->click();
        dialog = open_dialog();
        QCOMPARE(find<QLineEdit>(dialog, "name_template_field")->text(), QStringLiteral("{platform}/{title}"));
        // This only fills the field and refreshes the preview. The comparison stops before the
        // quality, which depends on the parsed video.
        button(dialog, QStringLiteral("恢复默认"))->click();
        QVERIFY(find<QLabel>(dialog, "name_preview")
                    ->text()
                    .startsWith(QStringLiteral("单个视频：示例视频：官方 MV (4K Remaster)-")));
    }

    void douyin_dialog_renders_the_verification() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        app.switch_platform("douyin");
        app._open_platform_dialog();
        QDialog* dialog = open_dialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("抖音浏览器验证"));
        auto* box = find<QLabel>(dialog, "douyin_status");
        QCOMPARE(box->text(), QStringLiteral("尚未验证；遇到解析提示时先打开验证页。"));
        QCOMPARE(app.platform_action->text(), QStringLiteral("抖音验证"));

        // Finishing without first opening the verification page is refused with a hint. The answer
        // comes later, so it is waited for.
        button(dialog, QStringLiteral("完成并保存"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(box->text(), QStringLiteral("请先点击“打开验证页”。"), 20000);
        QVERIFY(box->styleSheet().contains("#ff6f83"));

        // The login is put straight into the settings instead of going through a browser. The open
        // dialog is not told, so it has to be closed and opened again to show it.
        app.settings.save_douyin_auth("sessionid=1", std::vector<std::string>{"sessionid"});
        dialog->close();
        app._open_platform_dialog();
        dialog = open_dialog();
        box = find<QLabel>(dialog, "douyin_status");
        QCOMPARE(box->text(), QStringLiteral("验证已保存，可以重新解析视频。"));
        QVERIFY(box->styleSheet().contains("#58d39b"));
        QCOMPARE(app.platform_action->text(), QStringLiteral("抖音已验证"));
        // Clearing resets both the dialog's text and the button in the main window.
        button(dialog, QStringLiteral("清除"))->click();
        QCOMPARE(box->text(), QStringLiteral("尚未验证；遇到解析提示时先打开验证页。"));
        QCOMPARE(app.platform_action->text(), QStringLiteral("抖音验证"));
    }

    void update_dialog_walks_through_download_and_installation() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        const std::string archive = good_archive(make_temp_dir("site") / "package.zip");
        // The manifest is made from the very bytes served below, so the download passes its check.
        const Json manifest = manifest_for(archive);
        fixture.update_site().serve_blob(ARCHIVE_PATH, archive);
        // The first two questions are answered no. Once the list is used up every further question
        // gets yes, which is what the third click needs.
        std::vector<bool> answers = {false, false};
        int asked = 0;
        app.confirm = [&](QWidget*, const QString& title, const QString&) {
            // A failing QCOMPARE returns without a value, which a function returning bool cannot
            // do, so the check sits in an inner function of its own.
            [&] { QCOMPARE(title, QStringLiteral("安装更新")); }();
            // The counter stops at 2: the third question returns yes without raising it.
            return asked < static_cast<int>(answers.size()) ? answers[asked++] : true;
        };

        Json offered = manifest;
        offered["available"] = true;
        app._update_dialog(from_json<UpdateManifest>(offered));
        QPointer<QDialog> dialog = open_dialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Orvanta在线更新"));
        auto* status = find<QLabel>(dialog, "update_status");
        auto* main = find<QPushButton>(dialog, "update_main");
        auto* later = find<QPushButton>(dialog, "update_later");
        QCOMPARE(find<QPlainTextEdit>(dialog, "update_notes")->toPlainText(),
                 QStringLiteral("修复若干问题。\n\n• 更快的解析\n• 新的图标"));
        QCOMPARE(status->text(), QStringLiteral("更新包将从Tessmar官网下载，并自动校验完整性。"));
        QCOMPARE(main->text(), QStringLiteral("下载并更新"));

        // A second dialog is never opened: the first is raised.
        app._update_dialog(from_json<UpdateManifest>(offered));
        QCOMPARE(dialog->parentWidget()->findChildren<QDialog*>().size(), 1);

        main->click();
        QCOMPARE(main->text(), QStringLiteral("正在下载…"));
        // Both buttons are off during the download, so it can be neither started twice nor put off
        // halfway.
        QVERIFY(!main->isEnabled() && !later->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(asked, 1, 30000);  // downloaded, verified and asked: declined
        QCOMPARE(status->text(), QStringLiteral("更新已下载，可点击“立即安装”继续。"));
        QCOMPARE(main->text(), QStringLiteral("立即安装"));
        QVERIFY(main->isEnabled() && later->isEnabled());
        main->click();  // asks again without a new download, declined again
        QCOMPARE(asked, 2);
        QCOMPARE(main->text(), QStringLiteral("立即安装"));
        main->click();  // yes: this is no packaged program, so the hand-over is refused
        QCOMPARE(status->text(),
                 QStringLiteral("无法启动更新安装：只有打包后的Orvanta程序才能执行在线替换。"));
        // The package is already on disk, so the label offers to retry the installation, not the
        // download. A refused hand-over must also leave the program running.
        QCOMPARE(main->text(), QStringLiteral("重试安装"));
        QVERIFY(app.alive());
        dialog->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // As long as this pointer is set, asking for the dialog just raises the old one. It has to
        // be null before the second manifest can get a dialog of its own.
        QVERIFY(app.update_window.isNull());

        // A package that does not match its manifest fails and can be fetched again.
        Json broken = offered;
        broken["version"] = "3.4.0";
        // The right length and valid hex digits, but not the hash of the served archive, so the
        // failure comes from the comparison and not from a malformed value.
        broken["download"]["sha256"] = std::string(64, 'b');
        app._update_dialog(from_json<UpdateManifest>(broken));
        dialog = open_dialog();
        // The earlier pointers belonged to the deleted dialog, so each widget is looked up again
        // in the new one.
        status = find<QLabel>(dialog, "update_status");
        main = find<QPushButton>(dialog, "update_main");
        main->click();
        QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QStringLiteral("下载失败：")), 30000);
        QCOMPARE(main->text(), QStringLiteral("重新下载"));
        QVERIFY(main->isEnabled());
    }
};

ORVANTA_UI_TEST(Dialogs);

}  // namespace orvanta::testing

#include "dialogs_test.moc"
