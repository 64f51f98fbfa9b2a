#pragma once
// Pixel checks on grabbed grids, shared by the painting and the window tests. Each check
// returns an empty string when it holds, else a description of the first pixel that is wrong,
// so that a failing QVERIFY2 says where to look.

#include <QImage>
#include <QRect>
#include <QString>
#include <algorithm>
#include <cstring>
#include <vector>

#include "genetics/population.h"
#include "population_window/grid_painting.h"

namespace pixels {

inline QString Describe(QRgb c) {
    return QStringLiteral("(%1, %2, %3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

inline QString At(int x, int y) {
    return QStringLiteral("(%1, %2)").arg(x).arg(y);
}

// Every pixel of `area` is exactly `colour`.
inline QString Filled(const QImage& image, const QRect& area, QRgb colour) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y) | 0xFF000000u;
            if (p != (colour | 0xFF000000u)) {
                return QStringLiteral("pixel %1 is %2, expected %3")
                    .arg(At(x, y), Describe(p), Describe(colour));
            }
        }
    }
    return {};
}

// The 1-pixel ring around the cell is black.
inline QString BlackBorder(const QImage& image, int column, int row) {
    const QRect cell = Grid::CellRect(column, row);
    for (const QRect& line : {QRect(cell.left(), cell.top(), cell.width(), 1),
                              QRect(cell.left(), cell.bottom(), cell.width(), 1),
                              QRect(cell.left(), cell.top(), 1, cell.height()),
                              QRect(cell.right(), cell.top(), 1, cell.height())}) {
        if (QString error = Filled(image, line, Grid::Black); !error.isEmpty()) {
            return QStringLiteral("border of cell (%1, %2): ").arg(column).arg(row) + error;
        }
    }
    return {};
}

// Text drawn in `foreground` on `background`: every pixel is background or lies between the
// two colours (antialiased edges), and at least one comes close to the foreground. `box`, when
// given, receives the bounding box of the pixels that are not background.
inline QString Text(const QImage& image, const QRect& area, QRgb background, QRgb foreground,
                    QRect* box = nullptr) {
    QRect inked;
    bool strong = false;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if ((p | 0xFF000000u) == (background | 0xFF000000u)) {
                continue;
            }
            const int channels[3][3] = {{qRed(p), qRed(background), qRed(foreground)},
                                        {qGreen(p), qGreen(background), qGreen(foreground)},
                                        {qBlue(p), qBlue(background), qBlue(foreground)}};
            int closest = 0;
            for (const auto& c : channels) {
                if (c[0] < std::min(c[1], c[2]) || c[0] > std::max(c[1], c[2])) {
                    return QStringLiteral("pixel %1 is %2, not between %3 and %4")
                        .arg(At(x, y), Describe(p), Describe(background), Describe(foreground));
                }
                closest = std::max(closest, std::abs(c[0] - c[2]));
            }
            strong = strong || closest <= 48;
            inked |= QRect(x, y, 1, 1);
        }
    }
    if (!strong) {
        return QStringLiteral("no pixel of %1 comes close to the text colour %2")
            .arg(QStringLiteral("(%1, %2 %3x%4)")
                     .arg(area.left())
                     .arg(area.top())
                     .arg(area.width())
                     .arg(area.height()),
                 Describe(foreground));
    }
    if (box != nullptr) {
        *box = inked;
    }
    return {};
}

// A picture of a bitmap, one string per row; `legend` maps each character to a colour.
struct Legend {
    char symbol;
    QRgb colour;
};

inline QString Picture(const QImage& image, QPoint origin, const std::vector<const char*>& rows,
                       const std::vector<Legend>& legend) {
    for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
        const int width = static_cast<int>(std::strlen(rows[static_cast<std::size_t>(y)]));
        for (int x = 0; x < width; ++x) {
            const char symbol = rows[static_cast<std::size_t>(y)][x];
            const auto entry = std::find_if(legend.begin(), legend.end(),
                                            [&](const Legend& l) { return l.symbol == symbol; });
            const QRgb expected = entry->colour | 0xFF000000u;
            const QRgb p = image.pixel(origin.x() + x, origin.y() + y) | 0xFF000000u;
            if (p != expected) {
                return QStringLiteral("pixel %1 of the picture is %2, expected %3 ('%4')")
                    .arg(At(x, y), Describe(p), Describe(expected), QChar(symbol));
            }
        }
    }
    return {};
}

// The sparkle of the new-individual bitmaps: '#' a dot, 'o' the centre dot, '.' background.
inline const std::vector<const char*>& Sparkle() {
    static const std::vector<const char*> rows = {
        "........................",  //
        "............#...........",  //
        "........................",  //
        ".........#..#..#........",  //
        "..........#...#.........",  //
        "............#...........",  //
        ".......#.#.#o#.#.#......",  //
        "............#...........",  //
        "..........#...#.........",  //
        ".........#..#..#........",  //
        "........................",  //
        "............#...........",  //
        "........................",  //
    };
    return rows;
}
inline const std::vector<Legend> NormalSparkle = {
    {'.', Grid::DarkGray}, {'#', Grid::Black}, {'o', Grid::Cyan}};
inline const std::vector<Legend> HighlightedSparkle = {
    {'.', Grid::Highlight}, {'#', Grid::Cyan}, {'o', Grid::Highlight}};

// A grid as the paint callback draws it, on a canvas first filled with magenta so that any
// pixel the grid leaves undrawn shows.
inline QImage Paint(const OPopulation& population, int column, int row) {
    QImage image(Grid::Width, Grid::Height, QImage::Format_RGB32);
    image.fill(qRgb(255, 0, 255));
    QPainter dc(&image);
    PaintGrid(dc, population, column, row);
    return image;
}

// How a cell looks, checked pixel by pixel.
enum class Look {
    Empty,     // dead: white, nothing in it
    New,       // alive, age 0: light grey, name, bitmap 3
    Survivor,  // alive, age > 0: light grey, name, children count in a dark-grey box
    CurrentEmpty,
    CurrentNew,
    CurrentSurvivor,
};

inline QString CellLooks(const QImage& image, int column, int row, Look look) {
    using namespace Grid;
    QString error = BlackBorder(image, column, row);
    if (!error.isEmpty()) {
        return error;
    }
    const QRect cell = CellRect(column, row);
    const QRect inside = cell.adjusted(1, 1, -1, -1);
    const QRect name = NameArea(column, row);
    const QRect mark = MarkArea(column, row);
    const QRect gap(cell.left() + 100, cell.top() + 1, 1, AreaHeight);
    const bool current =
        look == Look::CurrentEmpty || look == Look::CurrentNew || look == Look::CurrentSurvivor;
    const QRgb background = current ? Highlight : LightGray;
    const QRgb ink = current ? White : Black;
    auto where = [&](const QString& e) {
        return e.isEmpty() ? e : QStringLiteral("cell (%1, %2): ").arg(column).arg(row) + e;
    };
    switch (look) {
    case Look::Empty:
        return where(Filled(image, inside, White));
    case Look::CurrentEmpty:
        return where(Filled(image, inside, Highlight));
    case Look::New:
    case Look::CurrentNew:
    case Look::Survivor:
    case Look::CurrentSurvivor:
        break;
    }
    if (error = Filled(image, gap, background); !error.isEmpty()) {
        return where(QStringLiteral("between the areas: ") + error);
    }
    if (error = Text(image, name, background, ink); !error.isEmpty()) {
        return where(QStringLiteral("name: ") + error);
    }
    if (look == Look::New) {
        return where(Picture(image, mark.topLeft(), Sparkle(), NormalSparkle));
    }
    if (look == Look::CurrentNew) {
        return where(Picture(image, mark.topLeft(), Sparkle(), HighlightedSparkle));
    }
    const QRgb markBackground = current ? Highlight : DarkGray;
    const QRgb markInk = current ? LightGray : White;
    QRect digits;
    if (error = Text(image, mark, markBackground, markInk, &digits); !error.isEmpty()) {
        return where(QStringLiteral("children: ") + error);
    }
    // The corners of the mark area show its background: the box in the normal look, the
    // cell's dark blue when current.
    for (const QPoint corner :
         {mark.topLeft(), mark.topRight(), mark.bottomLeft(), mark.bottomRight()}) {
        if (error = Filled(image, QRect(corner, corner), markBackground); !error.isEmpty()) {
            return where(QStringLiteral("corner of the mark area: ") + error);
        }
    }
    // Centred horizontally in the mark area, within a pixel of rounding.
    const int slack = (digits.left() - mark.left()) - (mark.right() - digits.right());
    if (std::abs(slack) > 2) {
        return where(QStringLiteral("children count not centred: %1 px left, %2 px right")
                         .arg(digits.left() - mark.left())
                         .arg(mark.right() - digits.right()));
    }
    return {};
}

}  // namespace pixels
