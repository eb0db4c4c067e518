// The window in the chosen language: which language a setting and a locale give, the English texts
// from the built translation files, and the Chinese sources unchanged when Chinese is chosen.
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTranslator>
#include <QTreeWidget>

#include "support/test_env.hpp"
#include "ui/translations.hpp"
#include "ui_test.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta::testing {

namespace {

// The English of the phases belongs to the core's translation file; here one phase stands in for
// them, so that the window is seen to show a stored phase through its "JobPhase" translation.
class PhaseTranslator : public QTranslator {
  public:
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (QByteArray(context) == "JobPhase" && QString::fromUtf8(source) == QStringLiteral("下载中"))
            return QStringLiteral("Fetching");
        return {};
    }
    bool isEmpty() const override { return false; }
};

QString built_translations() {
    return QString::fromStdString(text::from_path(text::to_path(ORVANTA_EXE).parent_path() / "translations"));
}

QString state_column(ui::NativeApplication& app) {
    return app.jobs_tree->topLevelItemCount() ? app.jobs_tree->topLevelItem(0)->text(1) : QString();
}

}  // namespace

class Translations : public QObject {
    Q_OBJECT

  private slots:
    void language_follows_the_setting_then_the_locale() {
        using ui::Language;
        struct Case {
            const char* setting;
            const char* locale;
            Language expected;
        };
        const Case cases[] = {
            {"en", "zh_CN", Language::English},    {"zh_CN", "en_US", Language::Chinese},
            {"auto", "en_US", Language::English},  {"auto", "en_GB", Language::English},
            {"auto", "zh_CN", Language::Chinese},  {"auto", "zh_TW", Language::Chinese},
            {"auto", "C", Language::Chinese},      {"auto", "POSIX", Language::Chinese},
            {"auto", "de_DE", Language::Chinese},  {"auto", "ja_JP", Language::Chinese},
            {"other", "en_US", Language::English},
        };
        for (const Case& c : cases)
            QVERIFY2(ui::choose_language(c.setting, QLocale(QString::fromLatin1(c.locale))) == c.expected,
                     (std::string(c.setting) + " under " + c.locale).c_str());
        // The tests' own locale never picks English by accident.
        QVERIFY(ui::choose_language("auto", QLocale::system()) == Language::Chinese);
    }

    void window_shows_the_chosen_language() {
        // No translation files: Chinese, whatever was asked for.
        const QString none = QString::fromStdString(text::from_path(make_temp_dir("none")));
        QVERIFY(ui::use_language(ui::Language::English, none) == ui::Language::Chinese);

        QVERIFY(ui::use_language(ui::Language::English, built_translations()) == ui::Language::English);
        ui::install_translations();
        PhaseTranslator phases;
        QCoreApplication::installTranslator(&phases);
        {
            WindowFixture fixture(hanging_download());
            ui::NativeApplication& app = fixture.app();
            QCOMPARE(app.title->text(), QStringLiteral("Download Bilibili videos"));
            QCOMPARE(app.notice_title->text(), QStringLiteral("Waiting for a link"));
            QCOMPARE(app.platform_action->text(), QStringLiteral("Sign in to Bilibili"));
            // The core's texts come through the same files.
            QCOMPARE(text::translate("MainWindow", "等待链接"), std::string("Waiting for a link"));
            QVERIFY(fixture.parse_sample("youtube"));
            app._start_download();
            QTRY_COMPARE_WITH_TIMEOUT(state_column(app), QStringLiteral("Fetching"), 20000);
            QCOMPARE(app.jobs.list(std::nullopt).front().phase, std::string("下载中"));
        }
        QCoreApplication::removeTranslator(&phases);

        QVERIFY(ui::use_language(ui::Language::Chinese, built_translations()) == ui::Language::Chinese);
        ui::install_translations();
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        QCOMPARE(app.title->text(), QStringLiteral("B站视频下载"));
        QCOMPARE(app.notice_title->text(), QStringLiteral("等待链接"));
        QCOMPARE(app.platform_action->text(), QStringLiteral("登录 B站"));
        QCOMPARE(text::translate("MainWindow", "等待链接"), std::string("等待链接"));
    }
};

ORVANTA_UI_TEST(Translations);

}  // namespace orvanta::testing

#include "translations_test.moc"
