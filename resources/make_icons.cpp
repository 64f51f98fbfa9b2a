// Makes the program's icon for the desktop's hicolor theme from the icon built into the
// program (icon.png, 32 x 32 pixels, 16 colours): one PNG per size, in the theme's layout.
//
//   mutara_icons resources/icon.png OUTPUT_FOLDER
//
// writes OUTPUT_FOLDER/hicolor/NxN/apps/mutara.png for N = 16, 32, 48, 64, 128, 256. The build
// runs it; the install copies OUTPUT_FOLDER/hicolor into share/icons.
//
// The icon is pixel art: it is first enlarged by whole pixels (each source pixel becomes a
// k x k block, so edges stay sharp) to the smallest multiple of 32 that the size divides,
// then, where that is larger than the size, reduced smoothly (16: from 32, 48: from 96).

#include <cstdio>

#include <QDir>
#include <QGuiApplication>
#include <QImage>

namespace {

constexpr int Sizes[] = {16, 32, 48, 64, 128, 256};

QImage IconOfSize(const QImage& source, int size) {
    const int base = source.width();
    int enlarged = base;
    while (enlarged % size != 0)
        enlarged += base;
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    if (enlarged != base)
        image = image.scaled(enlarged, enlarged, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (enlarged != size)
        image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: mutara_icons ICON.png OUTPUT_FOLDER\n");
        return 2;
    }
    const QImage source(QString::fromLocal8Bit(argv[1]));
    if (source.isNull() || source.width() != source.height()) {
        std::fprintf(stderr, "mutara_icons: %s is not a square picture\n", argv[1]);
        return 1;
    }
    const QDir output(QString::fromLocal8Bit(argv[2]));
    for (const int size : Sizes) {
        const QString folder = QStringLiteral("hicolor/%1x%1/apps").arg(size);
        const QString path = output.filePath(folder + "/mutara.png");
        if (!output.mkpath(folder) || !IconOfSize(source, size).save(path, "PNG")) {
            std::fprintf(stderr, "mutara_icons: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
