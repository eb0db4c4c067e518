// How the window tells things: a notice bar that never changes height, tool failures in one sentence
// with their details on hover, themed tooltips, the quality lists beside the cover, Douyin's sound,
// and the batch dialog's counts, merged repeats, links of other platforms and failed rows.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolTip>
#include <QTreeWidget>

#include "config/paths.hpp"
#include "support/fake_tools.hpp"
#include "support/test_env.hpp"
#include "ui/elided_label.hpp"
#include "ui/theme.hpp"
#include "ui_test.hpp"
#include "util/text.hpp"

namespace orvanta::testing {

namespace {

QDialog* open_dialog() {
    return qobject_cast<QDialog*>(QApplication::activeModalWidget());
}

QPushButton* button(QWidget* dialog, const QString& text) {
    for (QPushButton* candidate : dialog->findChildren<QPushButton*>())
        if (candidate->text() == text) return candidate;
    return nullptr;
}

// Saves a picture of `widget` into ORVANTA_UI_PREVIEW_DIR when that is set (to look at by hand).
void keep_preview(QWidget* widget, const char* name) {
    const QString folder = qEnvironmentVariable("ORVANTA_UI_PREVIEW_DIR");
    if (!folder.isEmpty()) widget->grab().save(folder + "/" + name + ".png");
}

}  // namespace

class WindowLook : public QObject {
    Q_OBJECT

  private slots:
    // The list below the notice stays where it is whatever the notice says; a long text is cut to
    // two lines and shown whole on hover.
    void notice_bar_never_moves_the_list() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        QWidget* queue = app.root->findChild<QWidget*>("queue");
        const auto list_top = [&] {
            QApplication::processEvents();
            return queue->mapTo(app.root, QPoint(0, 0)).y();
        };
        app._set_notice("", "等待链接");
        const int top = list_top();
        const std::string long_text =
            "无法写入下载目录 /home/user/视频/一个很长很长的目录名/再长一点/还要更长：没有写入权限。" +
            std::string(400, 'x') + "\n第二行\n第三行\n第四行";
        app._set_notice("bad", "下载失败", "一行说明。");
        QCOMPARE(list_top(), top);
        app._set_notice("bad", std::string(300, 'T'), long_text, "technical\nlines");
        QCOMPARE(list_top(), top);
        auto* detail = static_cast<ui::ElidedLabel*>(app.notice_detail);
        QVERIFY(detail->elided());
        QCOMPARE(app.notice_detail->text().toStdString(), long_text);  // whole, for the tooltip
        QCOMPARE(app.notice_detail->toolTip().toStdString(), long_text);
        QVERIFY(app.notice_more->isVisible());
        QCOMPARE(app.notice_more->toolTip(), QStringLiteral("technical\nlines"));
        keep_preview(app.root, "long-notice");
        app._set_notice("ok", "解析完成", "");
        QCOMPARE(list_top(), top);
        QVERIFY(app.notice_more->isHidden());
    }

    // A downloader failure reads as one sentence (no usage text, no client names); the tool's lines
    // are under "详情" and in the log.
    void tool_failures_read_as_one_sentence() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        const std::string usage =
            "Usage: yt-dlp [OPTIONS] URL [URL...]\n\nyt-dlp: error: no such option: --js-runtimes";
        configure_fake_ytdlp(Json::object({{"fail", usage}}));
        app.switch_platform("youtube");
        app.url_entry->setText("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
        app._parse();
        QVERIFY(QTest::qWaitFor([&] { return !app.busy; }, 30000));
        QCOMPARE(app.notice_title->text(), QStringLiteral("操作失败"));
        QCOMPARE(
            app.notice_detail->text(),
            QStringLiteral("YouTube 解析失败：下载组件版本过旧，不支持本程序使用的参数，请更新 yt-dlp。"));
        QVERIFY(app.notice_more->isVisible());
        const QString more = app.notice_more->toolTip();
        QVERIFY(more.contains(QStringLiteral("web_embedded: Usage: yt-dlp")));
        QVERIFY(more.contains(QStringLiteral("default: Usage: yt-dlp")));
        QVERIFY(text::contains(read_file(paths().log_file), "mweb: Usage: yt-dlp"));
    }

    void tooltips_are_themed() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        QToolTip::showText(app.root->mapToGlobal(QPoint(300, 300)), QStringLiteral("提示文字"), app.root);
        QWidget* tip = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (widget->inherits("QTipLabel") && widget->isVisible()) tip = widget;
                return tip != nullptr;
            }(),
            5000);
        const QImage picture = tip->grab().toImage();
        QCOMPARE(picture.pixelColor(0, 0), QColor(ui::qcolor(ui::COLORS.line)));
        QCOMPARE(picture.pixelColor(2, picture.height() / 2), QColor(ui::qcolor(ui::COLORS.panel2)));
        QCOMPARE(tip->palette().color(QPalette::WindowText), QColor(ui::qcolor(ui::COLORS.text)));
    }

    // The open quality list shows its longest entry whole, however narrow the box beside the cover;
    // Douyin's one file carries its sound, which the notice says instead of "0 个音轨".
    void quality_lists_and_douyin_sound() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        QVERIFY(fixture.parse_sample("youtube"));
        for (QComboBox* combo : {app.video_combo, app.audio_combo}) {
            const QFontMetrics metrics(combo->view()->font());
            int widest = 0;
            for (int i = 0; i < combo->count(); ++i)
                widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i)));
            QVERIFY(combo->view()->minimumWidth() > widest);
        }
        keep_preview(app.result, "result-card");

        app.switch_platform("douyin");
        app._parsed_ready("douyin", published(app, "douyin", sample_description()));
        QCOMPARE(app.notice_detail->text(), QStringLiteral("找到 1 个视频画质，音轨已包含在视频中。"));
    }

    // The batch box says what it holds before a run; a link of another platform is pointed to its tab
    // instead of failing as "no Bilibili link"; failed rows are red.
    void batch_dialog_counts_merges_and_points_elsewhere() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        const std::string douyin = "https://v.douyin.com/iRNBho6/";
        app.switch_platform("bilibili");
        app.url_entry->setText(QString::fromStdString(douyin));
        app._batch_dialog();
        QDialog* dialog = open_dialog();
        auto* input = dialog->findChild<QPlainTextEdit*>("batch_input");
        auto* status = dialog->findChild<QLabel*>("batch_status");
        auto* list = dialog->findChild<QTreeWidget*>("batch_tree");
        QCOMPARE(status->text(), QStringLiteral("已识别 1 个链接"));
        button(dialog, QStringLiteral("开始批量解析"))->click();
        QCOMPARE(status->text(), QStringLiteral("这是抖音链接，请在抖音页使用批量下载。"));
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->topLevelItem(0)->text(2), QStringLiteral("解析失败"));
        QVERIFY(button(dialog, QStringLiteral("开始批量解析"))->isEnabled());
        QVERIFY(!button(dialog, QStringLiteral("全部加入下载队列"))->isEnabled());
        QCOMPARE(list->topLevelItem(0)->foreground(0).color(), QColor(ui::qcolor(ui::COLORS.red)));
        dialog->close();

        const std::string youtube = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
        app.switch_platform("youtube");
        app._batch_dialog();
        dialog = open_dialog();
        input = dialog->findChild<QPlainTextEdit*>("batch_input");
        status = dialog->findChild<QLabel*>("batch_status");
        list = dialog->findChild<QTreeWidget*>("batch_tree");
        QCOMPARE(status->text(), QStringLiteral("等待输入"));
        input->setPlainText(QString::fromStdString(youtube + "\n" + youtube +
                                                   "\nhttps://www.bilibili.com/video/"
                                                   "BV1xx411c7mD"));
        QCOMPARE(status->text(), QStringLiteral("已识别 2 个链接，已合并 1 个重复链接"));
        button(dialog, QStringLiteral("开始批量解析"))->click();
        QCOMPARE(status->text(),
                 QStringLiteral("准备解析 1 个视频，1 个链接属于其他平台，已合并 1 个重复链接"));
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("解析完成：成功 1，失败 1"), 60000);
        const QColor red(ui::qcolor(ui::COLORS.red));
        QCOMPARE(list->topLevelItem(0)->text(2), QStringLiteral("解析成功"));
        QVERIFY(list->topLevelItem(0)->foreground(2).color() != red);
        QCOMPARE(list->topLevelItem(1)->text(2), QStringLiteral("解析失败"));
        for (int column = 0; column < 4; ++column)
            QCOMPARE(list->topLevelItem(1)->foreground(column).color(), red);
        list->setCurrentItem(list->topLevelItem(1));
        QCOMPARE(dialog->findChild<QLabel*>("batch_detail")->text(),
                 QStringLiteral("这是 B站链接，请在 B站页使用批量下载。"));
        keep_preview(dialog, "batch-dialog");
    }
};
ORVANTA_UI_TEST(WindowLook);

}  // namespace orvanta::testing

#include "window_look_test.moc"
