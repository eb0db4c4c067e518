// The translations are complete: every text of src/ has a finished translation in translations/*.ts,
// and no translation is left over for a text that is gone.
//   orvanta_translations_check LCONVERT LUPDATE SOURCE_DIR TRANSLATIONS_DIR WORK_DIR
// Merges the .ts files into one (lconvert), brings it up to date with the sources (lupdate, keeping
// the entries it no longer finds so that they can be named) and lists every unfinished, obsolete or
// vanished entry. Exit status 1 names them, 0 when there are none.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QXmlStreamReader>

#include <cstdio>

namespace {

bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(-1)) {
        std::fprintf(stderr, "could not run %s\n", qPrintable(program));
        return false;
    }
    process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed with status %d\n", qPrintable(program), process.exitCode());
        return false;
    }
    return true;
}

// "context: source [state]" for every entry that is not a finished, current translation.
QStringList problems(QFile& file) {
    QStringList found;
    QXmlStreamReader xml(&file);
    QString context, source, state;
    bool empty = true;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("context")) {
                context.clear();
            } else if (name == QLatin1String("name") && context.isEmpty()) {
                context = xml.readElementText();
            } else if (name == QLatin1String("message")) {
                source.clear();
                state.clear();
                empty = true;
            } else if (name == QLatin1String("source")) {
                source = xml.readElementText();
            } else if (name == QLatin1String("translation")) {
                state = xml.attributes().value(QLatin1String("type")).toString();
                // A count's translation holds its forms as child elements.
                empty = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed().isEmpty();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            if (!state.isEmpty())
                found << QStringLiteral("%1: %2 [%3]").arg(context, source, state);
            else if (empty)
                found << QStringLiteral("%1: %2 [empty]").arg(context, source);
        }
    }
    if (xml.hasError()) found << QStringLiteral("unreadable: %1").arg(xml.errorString());
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(
            stderr,
            "usage: orvanta_translations_check LCONVERT LUPDATE SOURCE_DIR TRANSLATIONS_DIR WORK_DIR\n");
        return 2;
    }
    const QString lconvert = args[1], lupdate = args[2], sources = args[3], work = args[5];
    const QDir translations(args[4]);
    QStringList inputs;
    for (const QString& name : translations.entryList({QStringLiteral("*.ts")}, QDir::Files, QDir::Name))
        inputs << QStringLiteral("-i") << translations.filePath(name);
    if (inputs.isEmpty()) {
        std::fprintf(stderr, "no .ts files in %s\n", qPrintable(translations.path()));
        return 1;
    }
    QDir().mkpath(work);
    const QString merged = QDir(work).filePath(QStringLiteral("merged_en.ts"));
    QFile::remove(merged);
    if (!run(lconvert, inputs + QStringList{QStringLiteral("-target-language"), QStringLiteral("en"),
                                            QStringLiteral("-o"), merged}))
        return 1;
    if (!run(lupdate,
             {QStringLiteral("-silent"), sources, QStringLiteral("-ts"), merged,
              QStringLiteral("-tr-function-alias"), QStringLiteral("QT_TRANSLATE_NOOP+=ORV_TRANSLATE_NOOP"),
              QStringLiteral("-locations"), QStringLiteral("none")}))
        return 1;
    QFile file(merged);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(merged));
        return 1;
    }
    const QStringList found = problems(file);
    for (const QString& line : found) std::printf("%s\n", line.toUtf8().constData());
    if (!found.isEmpty()) {
        std::printf("%lld entries are not finished translations of today's texts\n",
                    static_cast<long long>(found.size()));
        return 1;
    }
    std::printf("every text has its translation\n");
    return 0;
}
