// Draws Mutara's pictures in the 16 colours of the old standard palette and writes them as
// indexed PNG files: the six tool-bar buttons (16 x 16), the program's icon (32 x 32) and the
// About picture (435 x 237). Run it with the folder to write to (normally resources/):
//
//   QT_QPA_PLATFORM=offscreen build/app/mutara_pictures resources
//
// The pictures are committed; the build uses the files, not this program.

#include <cmath>
#include <cstdio>
#include <vector>

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

namespace {

// The 16-colour palette, index: colour.
// clang-format off
const QRgb Palette[16] = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};
// clang-format on

// clang-format off
enum Colour { Black, Maroon, Green, Olive, Navy, Purple, Teal, Silver, Grey, Red, Lime, Yellow,
              Blue, Magenta, Cyan, White };
// clang-format on

QColor C(Colour colour) {
    return QColor(Palette[colour]);
}

// A tool-bar button from 16 rows of 16 characters; '.' is transparent (it takes the slot of
// silver, which the buttons do not use), the others name palette entries.
QImage FromRows(const char* const rows[16]) {
    QImage image(16, 16, QImage::Format_Indexed8);
    QList<QRgb> table(std::begin(Palette), std::end(Palette));
    table[Silver] = qRgba(192, 192, 192, 0);
    image.setColorTable(table);
    const char* codes = "kmgonptsxrlyb#cw";  // index -> character
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const char c = rows[y][x];
            int index = Silver;
            for (int i = 0; i < 16; ++i)
                if (codes[i] == c && c != 's')
                    index = i;
            image.setPixel(x, y, static_cast<uint>(index));
        }
    return image;
}

// k black, m maroon, g green, o olive, n navy, p purple, t teal, x grey, r red, l lime,
// y yellow, b blue, # magenta, c cyan, w white; '.' transparent.
const char* const NewRows[16] = {
    "..kkkkkkkkk.....", "..kwwwwwwwkk....", "..kwwwwwwwkwk...", "..kwwwwwwwkwwk..",
    "..kwwwwwwwkkkkk.", "..kwwwwwwwwwwwk.", "..kwwwwwwwwwwwk.", "..kwwwwwwwwwwwk.",
    "..kwwwwwwwwwwwk.", "..kwwwwwwwwwwwk.", "..kwwwwwwwwwwwk.", "..kwwwwwwwwwwwk.",
    "..kwwwwwwwwwwwk.", "..kwwwwwwwwwwwk.", "..kwwwwwwwwwwwk.", "..kkkkkkkkkkkkk.",
};
const char* const OpenRows[16] = {
    "................", "..........kkk...", ".........k...k.k", "..............kk",
    ".kkk.........kkk", "kyyykkkkkkk.....", "kywyyyyyyyk.....", "kyywkkkkkkkkkkk.",
    "kywkooooooooook.", "kykooooooooook..", "kkooooooooook...", "kkoooooooook....",
    "kkkkkkkkkkk.....", "................", "................", "................",
};
const char* const SaveRows[16] = {
    "kkkkkkkkkkkkkkkk", "knnkwwwwwwwwknnk", "knnkwwwwwwwwknnk", "knnkwwwwwwwwknnk",
    "knnkwwwwwwwwknnk", "knnkwwwwwwwwknnk", "knnnkkkkkkkknnnk", "knnnnnnnnnnnnnnk",
    "knnnnnnnnnnnnnnk", "knnnkkkkkkkkknnk", "knnnkxxkxxxxknnk", "knnnkxxkxxxxknnk",
    "knnnkxxkxxxxknnk", "knnnkxxkxxxxknnk", ".kkkkkkkkkkkkkkk", "................",
};
const char* const ReceiveRows[16] = {
    "......kkkk......", "......klgk......", "......klgk......", "......klgk......",
    "...kkkklgkkkk...", "....klllllgk....", ".....klllgk.....", "......klgk......",
    ".......kk.......", "kkkkkkkkkkkkkkkk", "kwkkwkwkkwkkwkwk", "kwkkwkwkkwkkwkwk",
    "kwkkwkwkkwkkwkwk", "kwwkwwkwwkwwkwwk", "kwwkwwkwwkwwkwwk", "kkkkkkkkkkkkkkkk",
};
const char* const KillRows[16] = {
    "................", ".mm.........mm..", ".mrrm......mrrm.", "..mrrm....mrrm..",
    "...mrrm..mrrm...", "....mrrmmrrm....", ".....mrrrrm.....", "......mrrm......",
    ".....mrrrrm.....", "....mrrmmrrm....", "...mrrm..mrrm...", "..mrrm....mrrm..",
    ".mrrm......mrrm.", ".mm.........mm..", "................", "................",
};
const char* const EvolveRows[16] = {
    "..nn........rr..", "...bb......rr...", "....bb.yy.rr....", ".....bbyyrr.....",
    "......rbbr......", ".....rr..bb.....", "....rr.yy.bb....", "...rr......bb...",
    "...rr......bb...", "....rr.yy.bb....", ".....rr..bb.....", "......rbbr......",
    ".....bbyyrr.....", "....bb.yy.rr....", "...bb......rr...", "..nn........rr..",
};

// Converts a picture drawn in palette colours only to an indexed 16-colour image.
QImage ToPalette(const QImage& image) {
    QList<QRgb> table(std::begin(Palette), std::end(Palette));
    return image.convertToFormat(QImage::Format_Indexed8, table,
                                 Qt::ThresholdDither | Qt::AvoidDither);
}

QImage Icon() {
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(C(Navy));
    QPainter painter(&image);
    // A small grid of cells, one highlighted, under a sine wave: a population being heard.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            const QRect cell(3 + column * 7, 3 + row * 7, 6, 6);
            painter.fillRect(cell, row == 1 && column == 2 ? C(Yellow) : C(Silver));
        }
    painter.setPen(C(Red));
    for (int x = 0; x < 32; ++x) {
        const int y = 16 + static_cast<int>(std::lround(9 * std::sin(x * 2 * M_PI / 16)));
        painter.drawPoint(x, y);
        painter.drawPoint(x, y + 1);
    }
    painter.setPen(C(Black));
    painter.drawRect(0, 0, 31, 31);
    return ToPalette(image);
}

QImage AboutPicture() {
    QImage image(435, 237, QImage::Format_RGB32);
    image.fill(C(Silver));
    QPainter painter(&image);

    // Left: a double helix on navy, its rungs in the colours of the four operators.
    const QRect panel(0, 0, 200, 237);
    painter.fillRect(panel, C(Navy));
    const Colour rungs[4] = {Red, Yellow, Lime, Cyan};
    for (int i = 0, x = 14; x < 190; x += 9, ++i) {
        const double phase = (x - 14) * 2 * M_PI / 88;
        const int y1 = 118 + static_cast<int>(std::lround(78 * std::sin(phase)));
        const int y2 = 118 - static_cast<int>(std::lround(78 * std::sin(phase)));
        painter.fillRect(QRect(x, std::min(y1, y2), 3, std::abs(y2 - y1) + 1), C(rungs[i % 4]));
    }
    for (int x = 8; x < 196; ++x) {
        const double phase = (x - 14) * 2 * M_PI / 88;
        const int y1 = 118 + static_cast<int>(std::lround(78 * std::sin(phase)));
        const int y2 = 118 - static_cast<int>(std::lround(78 * std::sin(phase)));
        painter.fillRect(QRect(x, y1 - 2, 1, 5), C(White));
        painter.fillRect(QRect(x, y2 - 2, 1, 5), C(Magenta));
    }

    // Right: the name, a rule under it, and a strip of keyboard at the bottom.
    QFont title("DejaVu Sans");
    title.setStyleHint(QFont::SansSerif);
    title.setPixelSize(34);
    title.setBold(true);
    title.setStyleStrategy(QFont::NoAntialias);
    painter.setFont(title);
    painter.setPen(C(Grey));
    painter.drawText(222, 47, "Mutara");
    painter.setPen(C(Navy));
    painter.drawText(220, 45, "Mutara");
    painter.fillRect(QRect(220, 52, 195, 2), C(Navy));
    painter.fillRect(QRect(220, 54, 195, 1), C(White));

    const QRect keys(200, 226, 235, 11);
    painter.fillRect(keys, C(White));
    for (int x = keys.left(); x <= keys.right(); x += 8)
        painter.fillRect(QRect(x, keys.top(), 1, keys.height()), C(Black));
    for (int key = 0, x = keys.left(); x <= keys.right(); x += 8, ++key)
        if (key % 7 != 2 && key % 7 != 6)
            painter.fillRect(QRect(x + 5, keys.top(), 5, 6), C(Black));
    painter.fillRect(QRect(200, 225, 235, 1), C(Black));
    painter.fillRect(QRect(199, 0, 1, 237), C(Black));
    return ToPalette(image);
}

bool Save(const QImage& image, const QString& path) {
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "mutara_pictures: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: mutara_pictures FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    folder.mkpath("toolbar");
    bool ok = true;
    ok &= Save(FromRows(NewRows), folder.filePath("toolbar/24331.png"));
    ok &= Save(FromRows(OpenRows), folder.filePath("toolbar/24332.png"));
    ok &= Save(FromRows(SaveRows), folder.filePath("toolbar/24334.png"));
    ok &= Save(FromRows(ReceiveRows), folder.filePath("toolbar/201.png"));
    ok &= Save(FromRows(KillRows), folder.filePath("toolbar/202.png"));
    ok &= Save(FromRows(EvolveRows), folder.filePath("toolbar/204.png"));
    ok &= Save(Icon(), folder.filePath("icon.png"));
    ok &= Save(AboutPicture(), folder.filePath("about.png"));
    return ok ? 0 : 1;
}
