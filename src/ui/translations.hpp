// The language of the window and the command line. The texts in the sources are Chinese; English
// comes from the translations/*_en.qm files beside the program, for the window's texts (Qt) and the
// core's (text::translate) alike.
#pragma once

#include <QCoreApplication>
#include <QString>

#include <string_view>

class QLocale;

namespace orvanta::ui {

enum class Language { Chinese, English };

// The language for a value of SettingsStore::language(): "zh_CN" is Chinese, "en" English, anything
// else follows `system`: English for an English locale; Chinese for a Chinese one, for the "C" and
// "POSIX" locales and for every language the program has no translation for.
Language choose_language(std::string_view setting, const QLocale& system);

// translations/ beside the running program.
QString translations_folder();

// Makes `language` the program's. English loads every *_en.qm in `folder` and translates the core's
// texts through them from now on; Chinese drops what an earlier call loaded. Works before the
// QCoreApplication exists (the command line has none): install_translations hands the files to it
// once it does. Returns the language now in use, Chinese when no English file could be loaded.
Language use_language(Language language, const QString& folder = translations_folder());

// Installs the language in use into the running QCoreApplication: the program's English texts, or
// for Chinese Qt's own translation of its dialog buttons.
void install_translations();

// QCoreApplication::translate under a shorter name: the window's texts are
//   translate("MainWindow", "中文原文"), translate("Downloads", "共 %n 个任务", nullptr, count)
// (lupdate collects every call of a function named translate).
inline QString translate(const char* context, const char* source, const char* disambiguation = nullptr,
                         int n = -1) {
    return QCoreApplication::translate(context, source, disambiguation, n);
}

// At the start of the program: the language of `setting` under the system's locale, loaded.
Language start_translations(std::string_view setting);

}  // namespace orvanta::ui
