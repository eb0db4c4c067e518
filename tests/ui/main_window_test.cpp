// The main window: start-up state, platform switching, parsing into the quality lists, the audio
// and format choices, and the notices of the failure paths.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "config/paths.hpp"
#include "support/fake_tools.hpp"
#include "support/test_env.hpp"
#include "ui/formatters.hpp"
#include "ui/platform_ui.hpp"
#include "ui_test.hpp"
#include "util/text.hpp"

namespace orvanta::testing {

namespace {

// Runs the real window on the fakes of WindowFixture and compares what its widgets show with the
// expected state. Each test builds its own fixture, drives the window through clicks, keys or
// direct calls to its underscore methods, and then reads labels, combo boxes and the notice. A
// real parse ends later in the event loop, so those tests wait until busy clears before they look
// at parsed; others hand a ready result straight to _parsed_ready and need no wait. The two
// helpers turn a combo box into a list of texts and a stream key into a list position.
QStringList entries(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
}

// The first match wins. The -1 for an unknown key is also what QComboBox::currentIndex() gives
// without a selection, so a default key missing from the list compares equal only to a combo box
// with nothing chosen.
int index_of_key(const std::vector<StreamOption>& items, const std::string& key) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].key == key) return static_cast<int>(i);
    return -1;
}

}  // namespace

// Qt Test runs the private slots as test functions. The test program looks a single one up as its
// name plus "()", so a slot here must take no arguments to be found that way.
class MainWindow : public QObject {
    Q_OBJECT

  private slots:
    void starts_on_bilibili() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        QCOMPARE(app.platform, std::string("bilibili"));
        QCOMPARE(app.root->windowTitle(), QStringLiteral("Orvanta"));
        QCOMPARE(app.root->size(), QSize(1240, 780));
        QVERIFY(app.nav_buttons["bilibili"]->property("active").toBool());
        QVERIFY(!app.nav_buttons["youtube"]->property("active").toBool());
        QCOMPARE(app.title->text(), QStringLiteral("B站视频下载"));
        QCOMPARE(app.platform_action->text(), QStringLiteral("登录 B站"));
        QCOMPARE(app.notice_title->text(), QStringLiteral("等待链接"));
        QCOMPARE(app.notice_detail->text(), QStringLiteral("粘贴 B站视频链接，然后开始解析。"));
        // The expected folder is read from the settings, not written out, because it depends on
        // the sandbox of the run.
        QCOMPARE(app.path_label->text().toStdString(),
                 text::from_path(app.settings.download_dir("bilibili")));
        QVERIFY(app.result->isHidden());
        // The check of the components may end after the window is shown, so the title is polled
        // for up to 20 seconds. The detail is compared without a wait of its own and therefore has
        // to come second.
        QTRY_COMPARE_WITH_TIMEOUT(app.health_title->text(), QStringLiteral("下载组件已就绪"), 20000);
        QCOMPARE(app.health_detail->text(), QStringLiteral("本地原生应用"));
    }

    void window_icon_comes_from_the_assets_folder() {
        const std::filesystem::path icon = paths().root / "assets" / "icon.ico";
        // A file that exists but holds no image must leave the window with an empty icon and still
        // let it open.
        write_file(icon, "not an icon");
        {
            // The inner scope destroys this window before the file is replaced, so the window
            // built below has to load the icon anew.
            WindowFixture fixture;
            QVERIFY(fixture.app().root->windowIcon().availableSizes().isEmpty());
        }
        // The broken file is still at this path, and copy_file without overwrite_existing would
        // fail on it.
        std::filesystem::copy_file(std::filesystem::path(ORVANTA_SOURCE_DIR) / "assets" / "icon.ico", icon,
                                   std::filesystem::copy_options::overwrite_existing);
        WindowFixture fixture;
        const QList<QSize> sizes = fixture.app().root->windowIcon().availableSizes();
        // Finding both the small and the large size shows that several images of the icon file
        // were read, not just one.
        QVERIFY(sizes.contains(QSize(16, 16)));
        QVERIFY(sizes.contains(QSize(256, 256)));
    }

    void sidebar_keeps_its_width() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        QWidget* sidebar = app.root->findChild<QWidget*>("sidebar");
        QWidget* queue = app.root->findChild<QWidget*>("queue");
        for (const QSize size : {QSize(1040, 680), QSize(1240, 780), QSize(1800, 1000)}) {
            app.root->resize(size);
            // The layout follows a resize through events, so they are processed before any width
            // or height is read.
            QApplication::processEvents();
            QCOMPARE(sidebar->width(), 238);
            QCOMPARE(sidebar->height(), size.height());
        }
        // Spare height goes to the job list.
        const int tall = queue->height();
        app.root->resize(1800, 700);
        QApplication::processEvents();
        // The window shrinks from 1000 to 700, and the list must give up all 300 pixels; a smaller
        // difference would mean that another part of the window had shrunk too.
        QCOMPARE(tall - queue->height(), 300);
    }

    void switching_platform_resets_the_window() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        // A finished parse comes first, so that the first switch has a result to clear.
        QVERIFY(fixture.parse_sample("youtube"));
        QVERIFY(!app.result->isHidden());
        for (const ui::PlatformUi& ui : ui::PLATFORM_UI) {
            // Text is put in before each click, otherwise the check for an empty field would pass
            // without the switch doing anything.
            app.url_entry->setText("leftover");
            app.nav_buttons[ui.key]->click();
            QCOMPARE(app.platform, ui.key);
            QVERIFY(!app.parsed);
            QVERIFY(app.result->isHidden());
            QVERIFY(app.url_entry->text().isEmpty());
            QCOMPARE(app.kicker->text().toStdString(), ui.kicker);
            QCOMPARE(app.subtitle->text().toStdString(), ui.subtitle);
            QCOMPARE(app.input_label->text().toStdString(), ui.input);
            QCOMPARE(app.input_hint->text().toStdString(), ui.hint);
            QCOMPARE(app.platform_action->text().toStdString(), ui.action);
            QCOMPARE(app.notice_detail->text().toStdString(), ui.placeholder + "，然后开始解析。");
            // Every button is checked, not only the clicked one, so a highlight left on the
            // previous platform is caught.
            for (auto& [key, button] : app.nav_buttons)
                QCOMPARE(button->property("active").toBool(), key == ui.key);
        }
        // A key that is not a platform of the window must not become the current one.
        app.switch_platform("vimeo");
        QCOMPARE(app.platform, std::string("douyin"));
    }

    void parse_fills_the_quality_lists() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        app.switch_platform("youtube");
        // The blanks around the link show that it is trimmed before the parse.
        app.url_entry->setText("  https://www.youtube.com/watch?v=dQw4w9WgXcQ  ");
        // The Return key must start a parse just as the button does. keyClick delivers the key
        // before it returns, so the busy state can be checked right away, before the event loop
        // can bring the result.
        QTest::keyClick(app.url_entry, Qt::Key_Return);
        // While the parse runs the window refuses a second parse and platform switches.
        QVERIFY(app.busy);
        QCOMPARE(app.parse_button->text(), QStringLiteral("正在解析…"));
        QVERIFY(!app.parse_button->isEnabled());
        QVERIFY(!app.batch_button->isEnabled());
        QVERIFY(!app.download_button->isEnabled());
        QVERIFY(!app.nav_buttons["douyin"]->isEnabled());
        QCOMPARE(app.notice_title->text(), QStringLiteral("正在解析"));
        // The buttons are disabled by now, so the method is called directly: it has to refuse by
        // itself while busy is set.
        app.switch_platform("douyin");
        QCOMPARE(app.platform, std::string("youtube"));

        // qWaitFor keeps the event loop running while it waits, which lets the result reach the
        // window. After 30 seconds it gives up and the test fails.
        QVERIFY(QTest::qWaitFor([&] { return !app.busy; }, 30000));
        QVERIFY(app.parsed);
        const std::vector<StreamOption>& videos = app.parsed->video_streams;
        const std::vector<StreamOption>& audios = app.parsed->audio_streams;
        // The expected texts come from the same formatter the window's lists are measured against,
        // so this checks the entries and their order, not the wording of a single stream.
        QStringList expected_videos, expected_audios;
        for (const StreamOption& item : videos)
            expected_videos << QString::fromStdString(ui::format_stream(item));
        // The sound alone closes the video list.
        expected_videos << QStringLiteral("仅音频") << QStringLiteral("仅音频（转为 MP3）");
        for (const StreamOption& item : audios)
            expected_audios << QString::fromStdString(ui::format_stream(item, true));
        QCOMPARE(entries(app.video_combo), expected_videos);
        QCOMPARE(entries(app.audio_combo), expected_audios);
        // A position in the stream list is also a position in the combo box, because the
        // sound-only entries come after the streams and shift none of them.
        QCOMPARE(app.video_combo->currentIndex(), index_of_key(videos, app.parsed->default_video_key));
        QCOMPARE(app.audio_combo->currentIndex(), index_of_key(audios, app.parsed->default_audio_key));
        QVERIFY(app.audio_combo->isEnabled());
        QVERIFY(app.container_block->isVisible());
        QVERIFY(app.download_button->isEnabled());
        QVERIFY(app.parse_button->isEnabled());
        QCOMPARE(app.parse_button->text(), QStringLiteral("开始解析"));
        QCOMPARE(app.video_source->text(), QStringLiteral("YOUTUBE"));
        QCOMPARE(app.video_title->text(), QStringLiteral("示例视频：官方 MV (4K Remaster)"));
        QCOMPARE(app.video_meta->text(), QStringLiteral("作者：示例频道   ·   时长：3:32   ·   dQw4w9WgXcQ"));
        QCOMPARE(app.notice_title->text(), QStringLiteral("解析完成"));
        QCOMPARE(app.notice_detail->text(), QStringLiteral("找到 12 个视频画质和 4 个音轨。"));
    }

    void audio_list_follows_the_chosen_quality() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        QVERIFY(fixture.parse_sample("youtube"));
        // Positions in this list are used below as combo box positions, so both must keep the same
        // order.
        const std::vector<StreamOption>& videos = app.video_items;
        int with_audio = -1, without_audio = -1;
        // The loop keeps the last position of each kind. With streams whose has_audio is true,
        // false, true it ends with with_audio = 2 and without_audio = 1.
        for (std::size_t i = 0; i < videos.size(); ++i)
            (videos[i].has_audio ? with_audio : without_audio) = static_cast<int>(i);
        // Both kinds must be in the sample; a -1 passed to setCurrentIndex would clear the
        // selection instead of choosing a quality.
        QVERIFY(with_audio >= 0 && without_audio >= 0);

        // The third entry is chosen so that a later return to the first one can be told from a
        // choice that was merely kept.
        app.audio_combo->setCurrentIndex(2);
        app.video_combo->setCurrentIndex(with_audio);
        // The direct call brings the audio list up to date whether or not the change of index has
        // already done so.
        app._sync_audio();
        QCOMPARE(entries(app.audio_combo), QStringList{QStringLiteral("当前画质已包含音频")});
        QVERIFY(!app.audio_combo->isEnabled());

        // Back to a video-only quality: the audio list starts again at its first entry.
        app.video_combo->setCurrentIndex(without_audio);
        app._sync_audio();
        QVERIFY(app.audio_combo->isEnabled());
        QCOMPARE(app.audio_combo->count(), static_cast<int>(app.audio_items.size()));
        QCOMPARE(app.audio_combo->currentIndex(), 0);
        // A choice in the enabled list survives a re-sync.
        app.audio_combo->setCurrentIndex(2);
        app._sync_audio();
        QCOMPARE(app.audio_combo->currentIndex(), 2);
    }

    void platforms_show_their_own_choices() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        // The same description serves all platforms here, so differences in the visible controls
        // come from the platform name and not from the data.
        const Json info = sample_description();

        app.switch_platform("douyin");
        // The result is handed over directly, without a download tool or a wait. The platform has
        // to be switched first, since a result for another one is not taken.
        app._parsed_ready("douyin", published(app, "douyin", info));
        QVERIFY(app.result->isVisible());
        QVERIFY(app.audio_label->isHidden());
        QVERIFY(app.audio_combo->isHidden());
        QVERIFY(app.container_block->isHidden());

        app.switch_platform("bilibili");
        app._parsed_ready("bilibili", published(app, "bilibili", info));
        QVERIFY(app.audio_combo->isVisible());
        QVERIFY(app.container_block->isHidden());

        // A result that arrives for another platform is dropped.
        app.switch_platform("youtube");
        // Set by hand to stand for a parse still under way, and only after the switch, which is
        // refused while busy. The dropped result must still end the busy state, or the window
        // would stay locked.
        app.busy = true;
        app._parsed_ready("bilibili", published(app, "bilibili", info));
        QVERIFY(!app.busy);
        QVERIFY(!app.parsed);
        QVERIFY(app.result->isHidden());
    }

    void meta_line_and_title_fallbacks() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        const struct {
            Json video;
            const char* title;
            const char* meta;
        } cases[] = {
            {Json::object(), "未命名视频", "视频信息已读取"},
            {Json::parse(R"({"title": "", "id": "BV1xx", "duration": 0})"), "未命名视频", "BV1xx"},
            {Json::parse(R"({"title": "标题", "owner": "UP主", "duration": 3725})"), "标题",
             "作者：UP主   ·   时长：1:02:05"},
        };
        // An empty title counts as a missing one, and a duration of 0 is left out, so the second
        // case shows the id alone. In the third, 3725 seconds are 3600 + 120 + 5, shown as
        // 1:02:05.
        for (const auto& c : cases) {
            // A fresh window is on bilibili, so the result is accepted without a switch. It
            // carries no stream lists at all, which must read as empty ones.
            app._parsed_ready("bilibili",
                              from_json<ParseResult>(Json::object({{"token", "t"}, {"video", c.video}})));
            QCOMPARE(app.video_title->text(), QString::fromUtf8(c.title));
            QCOMPARE(app.video_meta->text(), QString::fromUtf8(c.meta));
            // Without streams not even the sound-only entries are offered.
            QCOMPARE(app.video_combo->count(), 0);
            QCOMPARE(app.notice_detail->text(), QStringLiteral("找到 0 个视频画质和 0 个音轨。"));
        }
        // Without a quality there is nothing to queue.
        app._start_download();
        QCOMPARE(app.notice_title->text(), QStringLiteral("请选择画质"));
        QCOMPARE(app.notice_detail->text(), QString());
    }

    void failures_and_empty_input_are_reported() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        app.switch_platform("youtube");
        // Blanks alone count as no input: the notice asks for a link and no parse starts.
        app.url_entry->setText("   ");
        app._parse();
        QVERIFY(!app.busy);
        QCOMPARE(app.notice_title->text(), QStringLiteral("请粘贴链接"));
        QCOMPARE(app.notice_detail->text(), QStringLiteral("支持单个视频，最高选择 4K 画质"));

        // This has to follow the fixture, whose constructor writes a configuration of its own for
        // the fake downloader.
        configure_fake_ytdlp(Json::object({{"fail", "ERROR: [youtube] dQw4w9WgXcQ: Video unavailable"}}));
        app.url_entry->setText("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
        app._parse();
        QVERIFY(QTest::qWaitFor([&] { return !app.busy; }, 30000));
        QCOMPARE(app.notice_title->text(), QStringLiteral("操作失败"));
        // Only the presence of a detail is checked here; its text is compared with the log below.
        QVERIFY(!app.notice_detail->text().isEmpty());
        QVERIFY(app.parse_button->isEnabled());
        QVERIFY(app.result->isHidden());
        // The log must hold the same detail the user sees. It is converted to the platform's line
        // breaks first, because a detail of several lines would otherwise not be found in the
        // file.
        const std::string log = read_file(paths().log_file);
        QVERIFY(text::contains(log, "操作失败："));
        QVERIFY(
            text::contains(log, ": " + text::platform_line_breaks(app.notice_detail->text().toStdString())));
    }

    void an_unusable_download_folder_is_reported() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        // A regular file stands where a parent folder is needed, so the folder "sub" below it
        // cannot be created on any system.
        const std::filesystem::path blocker = make_temp_dir("blocked") / "file";
        write_file(blocker, "not a folder");
        // Only the folder of douyin is made unusable, which leaves youtube as the working case at
        // the end.
        app.settings.save(Json::object({{"downloads", {{"douyin", text::from_path(blocker / "sub")}}}}));

        app.switch_platform("douyin");
        // The switch itself goes through although the folder fails; the failure shows only in the
        // notice.
        QCOMPARE(app.platform, std::string("douyin"));
        QCOMPARE(app.notice_title->text(), QStringLiteral("操作失败"));
        app._choose_folder();
        QCOMPARE(app.notice_title->text(), QStringLiteral("操作失败"));
        app._open_download_folder();
        QCOMPARE(app.notice_title->text(), QStringLiteral("操作失败"));
        // A platform with a usable folder brings back the normal notice, so the failure does not
        // stick to the window.
        app.switch_platform("youtube");
        QCOMPARE(app.notice_title->text(), QStringLiteral("等待链接"));
    }

    void paste_takes_the_clipboard_text() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        // The clipboard can hold text from elsewhere, so it is emptied before the empty case is
        // tried.
        QGuiApplication::clipboard()->clear();
        app._paste();
        QCOMPARE(app.notice_title->text(), QStringLiteral("剪贴板为空"));
        QCOMPARE(app.notice_detail->text(), QStringLiteral("请复制视频链接后再点击粘贴。"));

        QGuiApplication::clipboard()->setText(QStringLiteral("  看看这个 https://b23.tv/abc \n"));
        app._paste();
        // Only the outer blanks and the line break go; the words before the link stay in the
        // field.
        QCOMPARE(app.url_entry->text(), QStringLiteral("看看这个 https://b23.tv/abc"));
        // Pasting fills the field and leaves the start of the parse to the user.
        QVERIFY(!app.busy);
    }
};
// The macro defines a static whose initialiser adds a factory for the class to the registry, so
// the class is known before main walks through it.
ORVANTA_UI_TEST(MainWindow);

}  // namespace orvanta::testing

#include "main_window_test.moc"
