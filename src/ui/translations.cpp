#include "ui/translations.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QTranslator>

#include <memory>
#include <string>
#include <vector>

#include "platform/folders.hpp"
#include "ui/native_application.hpp"
#include "ui/platform_ui.hpp"
#include "ui/qt_text.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta::ui {

namespace {

using Translators = std::vector<std::unique_ptr<QTranslator>>;

struct State {
    Language language = Language::Chinese;
    // Shared with the core's hook, which may outlive a later choice by one call.
    std::shared_ptr<const Translators> english;
    bool installed = false;         // `english` is installed into the application
    bool qt_chinese_tried = false;  // Qt's own Chinese, installed once for good
};

State& state() {
    static State value;
    return value;
}

}  // namespace

Language choose_language(std::string_view setting, const QLocale& system) {
    if (setting == "en") return Language::English;
    if (setting == "zh_CN") return Language::Chinese;
    return system.language() == QLocale::English ? Language::English : Language::Chinese;
}

QString translations_folder() {
    return qtext(text::from_path(platform::executable_path().parent_path() / "translations"));
}

Language use_language(Language language, const QString& folder) {
    State& s = state();
    auto english = std::make_shared<Translators>();
    if (language == Language::English) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList({QStringLiteral("*_en.qm")}, QDir::Files, QDir::Name)) {
            auto translator = std::make_unique<QTranslator>();
            if (translator->load(dir.filePath(name))) english->push_back(std::move(translator));
        }
    }
    if (english->empty()) {
        // The sources' own texts: the core translates nothing, the application loses what it had.
        text::install_translator({});
        s.english.reset();
        s.language = Language::Chinese;
        s.installed = false;
        translate_platform_texts();
        return s.language;
    }
    s.english = english;
    s.language = Language::English;
    s.installed = false;
    // The translators themselves, not QCoreApplication::translate: the command line has no
    // application object, and its texts are translated all the same.
    text::install_translator(
        [english](const char* context, const char* source, const char* disambiguation, int n) -> std::string {
            // The latest file wins, as in Qt's own lookup.
            for (auto it = english->rbegin(); it != english->rend(); ++it) {
                const QString found = (*it)->translate(context, source, disambiguation, n);
                if (!found.isEmpty()) return found.toStdString();
            }
            return {};
        });
    translate_platform_texts();
    return s.language;
}

void install_translations() {
    State& s = state();
    if (!QCoreApplication::instance()) return;
    if (s.language == Language::English) {
        if (s.installed) return;
        for (const auto& translator : *s.english) QCoreApplication::installTranslator(translator.get());
        s.installed = true;
    } else if (!s.qt_chinese_tried) {
        s.qt_chinese_tried = true;
        install_qt_translation();
    }
}

Language start_translations(std::string_view setting) {
    return use_language(choose_language(setting, QLocale::system()));
}

}  // namespace orvanta::ui
