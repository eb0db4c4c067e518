// The dialogs in English: every translation keeps the values its Chinese source shows, counts take
// their English plural, and the texts the dialogs' pure functions build come through the core's hook.
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include "support/test_env.hpp"
#include "ui/dialog_texts.hpp"
#include "ui/translations.hpp"
#include "ui_test.hpp"
#include "util/text.hpp"

namespace orvanta::testing {

namespace {

// The compiled translations are looked up in the folder beside the program's executable, not in
// the source tree that the marker test reads.
QString built_translations() {
    return QString::fromStdString(text::from_path(text::to_path(ORVANTA_EXE).parent_path() / "translations"));
}

// The markers a text fills in (%1 … %9 and %n), sorted, each once.
QStringList markers(const QString& text) {
    // Sorting lets a translation reorder its values, and dropping repeats lets it name one twice:
    // "%2 of %1" and "%1 / %2" both give %1, %2.
    QStringList found;
    for (const QRegularExpressionMatch& match :
         QRegularExpression(QStringLiteral("%[1-9n]")).globalMatch(text))
        if (!found.contains(match.captured())) found << match.captured();
    found.sort();
    return found;
}

}  // namespace

class DialogsInEnglish : public QObject {
    Q_OBJECT

  private slots:
    // Walks the XML once and carries context, source and numerus from element to element, so each
    // translation is compared with the source text read last before it.
    void every_translation_keeps_the_markers_of_its_source() {
        QFile file(QStringLiteral(ORVANTA_SOURCE_DIR "/translations/dialogs_en.ts"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QString context, source;
        bool numerus = false;
        int checked = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) continue;
            // Copied to a string because readElementText below moves the reader on, while the name
            // is still compared afterwards.
            const QString element = xml.name().toString();
            // Set anew at each message: a missing attribute compares unequal to "yes", so a plural
            // message does not affect the next one.
            if (element == QLatin1String("message"))
                numerus = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
            if (element == QLatin1String("name")) context = xml.readElementText();
            if (element == QLatin1String("source")) source = xml.readElementText();
            // A plain translation, or each form of a count's.
            if ((element == QLatin1String("translation") && !numerus) ||
                element == QLatin1String("numerusform")) {
                // The translation element of a plural message is passed over because its text sits
                // in numerusform children, where readElementText would report an unexpected
                // element.
                const QString english = xml.readElementText();
                // This holds for the singular form too: if the source has %n, an English "one
                // link" without %n fails.
                QVERIFY2(markers(english) == markers(source),
                         qPrintable(context + ": " + source + " → " + english));
                ++checked;
            }
        }
        // atEnd also becomes true on a parse error, so without this check a broken file would look
        // like a finished one.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // Guards against a loop that matches nothing and so passes without comparing anything.
        QVERIFY(checked > 100);
    }

    void dialogs_count_and_fill_in_english() {
        // The call returns the language in use, so translations that could not be loaded show up
        // here and not as a puzzling text mismatch later.
        QVERIFY(ui::use_language(ui::Language::English, built_translations()) == ui::Language::English);
        ui::install_translations();
        {
            // The window lives in an inner block: it is built after English is installed and
            // destroyed before Chinese is put back.
            WindowFixture fixture;
            ui::NativeApplication& app = fixture.app();
            app.switch_platform("youtube");
            app._batch_dialog();
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Batch download – YouTube"));
            auto* input = dialog->findChild<QPlainTextEdit*>("batch_input");
            auto* status = dialog->findChild<QLabel*>("batch_status");
            const QString one = QStringLiteral("https://www.youtube.com/watch?v=video1xx");
            const QString two = QStringLiteral("https://www.youtube.com/watch?v=video2xx");
            // One link takes the singular and two the plural. Three lines with a repeat count as
            // two links plus one merged duplicate.
            const struct {
                QString input;
                QString status;
            } cases[] = {
                {one, QStringLiteral("1 link found")},
                {one + "\n" + two, QStringLiteral("2 links found")},
                {one + "\n" + two + "\n" + one, QStringLiteral("2 links found, 1 duplicate merged")},
                {{}, QStringLiteral("Waiting for links")},
            };
            // The status follows the input within setPlainText itself, so no wait is needed
            // between the two.
            for (const auto& c : cases) {
                input->setPlainText(c.input);
                QCOMPARE(status->text(), c.status);
            }
            dialog->close();

            const Json direct = Json::object({{"configured", ""}, {"effective", ""}, {"source", "none"}});
            QCOMPARE(ui::proxy_status_line(from_json<ProxyStatus>(direct)),
                     std::string("In use: Direct connection  "));
            // 512 of 1024 bytes is 50%; the byte counts that follow are left out of the
            // comparison.
            QVERIFY(text::starts_with(ui::update_progress_text(512, 1024), "Downloading: 50%"));
        }

        // The language is set through free functions and not through the window, so it outlasts
        // the fixture and has to be put back by hand.
        QVERIFY(ui::use_language(ui::Language::Chinese, built_translations()) == ui::Language::Chinese);
        ui::install_translations();
        QCOMPARE(ui::proxy_source_name("none"), std::string("直连"));
    }
};

ORVANTA_UI_TEST(DialogsInEnglish);

}  // namespace orvanta::testing

#include "dialogs_english_test.moc"
