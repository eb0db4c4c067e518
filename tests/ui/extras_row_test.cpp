// The result card's "附加内容" row: the video's subtitle languages in a menu, the choice remembered per
// platform for the next video, the sound alone at the end of the video list, and the request the
// download button makes carrying all of it.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>

#include "support/fake_tools.hpp"
#include "support/test_env.hpp"
#include "ui_test.hpp"
#include "util/text.hpp"

namespace orvanta::testing {

namespace {

QAction* action_named(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text) return action;
    return nullptr;
}

}  // namespace

class ExtrasRowTest : public QObject {
    Q_OBJECT

  private slots:
    void choices_are_remembered_per_platform_and_reach_the_job() {
        WindowFixture fixture(hanging_download());
        ui::NativeApplication& app = fixture.app();
        app.switch_platform("youtube");
        Json info = sample_description();
        const Json subtitles = Json::parse(read_file(sample("ytdlp-subtitles.json")));
        info["subtitles"] = subtitles["subtitles"];
        info["automatic_captions"] = subtitles["automatic_captions"];
        app._parsed_ready("youtube", published(app, "youtube", info));

        // The languages the video offers, then where the subtitles go; nothing is asked at first.
        QVERIFY(!app.subtitle_choices.empty());
        QMenu* menu = app.subtitles_menu;
        QCOMPARE(menu->actions().size(), static_cast<qsizetype>(app.subtitle_choices.size() + 3));
        QVERIFY(!app._chosen_extras().any());
        QCOMPARE(app.subtitles_button->text(), QStringLiteral("字幕 ▾"));
        QVERIFY(app.danmaku_button->isHidden());  // danmaku are Bilibili's

        QAction* first = menu->actions().front();
        first->trigger();
        action_named(app.info_menu, QStringLiteral("写入封面、标题、UP主、日期和简介"))->trigger();
        QCOMPARE(app.subtitles_button->text(), QStringLiteral("字幕（1） ▾"));
        const DownloadExtras remembered = app.settings.download_extras("youtube");
        QVERIFY(remembered.subtitles.wanted);
        QCOMPARE(remembered.subtitles.languages, std::vector<std::string>{app.subtitle_choices.front().code});
        QVERIFY(remembered.tags);
        QVERIFY(!app.settings.download_extras("bilibili").any());

        // The next video starts from the remembered choice.
        app._parsed_ready("youtube", published(app, "youtube", info));
        QVERIFY(app.subtitles_menu->actions().front()->isChecked());
        QVERIFY(!app.subtitles_menu->actions()[1]->isChecked());

        // The sound alone: the last entries of the video list; subtitles have no place in it.
        app.video_combo->setCurrentIndex(app.video_combo->count() - 2);
        app._update_extras_note();
        QCOMPARE(app._selected_audio_only(), AudioOnly::m4a);
        QVERIFY(!app.subtitles_button->isEnabled());
        QCOMPARE(app.extras_note->text(), QStringLiteral("只保存音频，不重新编码（.m4a）。"));
        app._start_download();
        QVERIFY(QTest::qWaitFor([&] { return !app.jobs.list(std::nullopt).empty(); }, 5000));
        const JobRecord job = app.jobs.list(std::nullopt).front();
        QCOMPARE(job.extras.audio_only, AudioOnly::m4a);
        QVERIFY(job.extras.tags);
        QVERIFY(job.video_key.empty());
        QVERIFY(!job.audio_key.empty());
        // Choosing the sound alone once does not make it the habit.
        QCOMPARE(app.settings.download_extras("youtube").audio_only, AudioOnly::none);
    }

    // The job bar's speed field: the limit applies to every download at once and is remembered.
    void the_speed_field_limits_every_download_and_is_remembered() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        QCOMPARE(app.speed_field->text(), QStringLiteral("不限速"));
        app.speed_field->setValue(2048);
        emit app.speed_field->editingFinished();
        QTRY_COMPARE_WITH_TIMEOUT(app.settings.speed_limit(), std::int64_t(2048), 5000);
        // Stored first, then in force: the manager's limit follows a moment later.
        QTRY_COMPARE_WITH_TIMEOUT(app.jobs.speed_limit(), std::int64_t(2048) * 1024, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(app.notice_title->text(), QStringLiteral("已限速"), 5000);
        app.speed_field->setValue(0);
        emit app.speed_field->editingFinished();
        QTRY_COMPARE_WITH_TIMEOUT(app.jobs.speed_limit(), std::int64_t(0), 5000);
    }
};
ORVANTA_UI_TEST(ExtrasRowTest);

}  // namespace orvanta::testing

#include "extras_row_test.moc"
