// Build-time helper of the Linux package: writes the window's icon as the PNG files of the hicolor
// icon theme, with Qt's own ICO reader, so that the package needs no image tool beyond Qt.
//   orvanta_render_icons ICON.ico FOLDER NAME SIZE...
// writes FOLDER/<size>x<size>/apps/NAME.png for every SIZE: the ICO's own picture of that size when
// it has one, else its largest picture scaled down. Any unreadable icon or failed write exits 1.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstdio>
#include <map>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the ICO reader is a plugin, found through the application
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: orvanta_render_icons ICON.ico FOLDER NAME SIZE...\n");
        return 2;
    }
    QImageReader reader(args[1]);
    std::map<int, QImage> pictures;  // square pictures by edge length
    for (int index = 0; index < std::max(reader.imageCount(), 1); ++index) {
        if (index > 0 && !reader.jumpToImage(index)) break;
        const QImage picture = reader.read();
        if (picture.isNull()) break;
        if (picture.width() == picture.height()) pictures[picture.width()] = picture;
    }
    if (pictures.empty()) {
        std::fprintf(stderr, "orvanta_render_icons: cannot read %s: %s\n", qPrintable(args[1]),
                     qPrintable(reader.errorString()));
        return 1;
    }
    for (qsizetype i = 4; i < args.size(); ++i) {
        bool number = false;
        const int size = args[i].toInt(&number);
        if (!number || size <= 0) {
            std::fprintf(stderr, "orvanta_render_icons: not a size: %s\n", qPrintable(args[i]));
            return 2;
        }
        const auto exact = pictures.find(size);
        const QImage picture = exact != pictures.end()
                                   ? exact->second
                                   : pictures.rbegin()->second.scaled(size, size, Qt::IgnoreAspectRatio,
                                                                      Qt::SmoothTransformation);
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args[2]).arg(size);
        const QString file = folder + QLatin1Char('/') + args[3] + QStringLiteral(".png");
        if (!QDir().mkpath(folder) || !picture.convertToFormat(QImage::Format_ARGB32).save(file, "PNG")) {
            std::fprintf(stderr, "orvanta_render_icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
