#include "population_window/grid_painting.h"

#include <QString>

namespace Grid {

namespace {

// The sparkle that marks a new individual, 24 x 13 pixels. Each row lists the x of its dots;
// every other pixel is background. The centre dot (12, 6) is drawn in bitmap 3 only.
struct DotRow {
    int y;
    int count;
    int x[6];
};
// clang-format off
constexpr DotRow SparkleDots[] = {
    {1,  1, {12}},
    {3,  3, {9, 12, 15}},
    {4,  2, {10, 14}},
    {5,  1, {12}},
    {6,  6, {7, 9, 11, 13, 15, 17}},
    {7,  1, {12}},
    {8,  2, {10, 14}},
    {9,  3, {9, 12, 15}},
    {11, 1, {12}},
};
// clang-format on
constexpr int CentreX = 12;
constexpr int CentreY = 6;

QImage BuildSparkle(QRgb background, QRgb dot, bool centreDot) {
    QImage image(MarkWidth, AreaHeight, QImage::Format_RGB32);
    image.fill(background);
    for (const DotRow& row : SparkleDots) {
        for (int i = 0; i < row.count; ++i) {
            image.setPixel(row.x[i], row.y, dot);
        }
    }
    if (centreDot) {
        image.setPixel(CentreX, CentreY, Cyan);
    }
    return image;
}

QFont BuildCellFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(10);
    return font;
}

const OChromosome& IndividualAt(const OPopulation& population, int column, int row) {
    return population.individuals[static_cast<std::size_t>(row * Columns + column)];
}

// Border and background of a cell, as a Rectangle with a black pen would draw it.
void DrawBox(QPainter& dc, int column, int row, QRgb background) {
    const QRect cell = CellRect(column, row);
    dc.fillRect(cell, QColor(Black));
    dc.fillRect(cell.adjusted(1, 1, -1, -1), QColor(background));
}

// Text at the top of an area and nothing outside it: QPainter clips only text that is wider
// than its rectangle, and the antialiased edge of a glyph can still reach a border line.
void DrawClippedText(QPainter& dc, const QRect& area, Qt::Alignment alignment, const QString& text,
                     QRgb colour) {
    dc.save();
    dc.setClipRect(area, Qt::IntersectClip);
    dc.setFont(CellFont());
    dc.setPen(QColor(colour));
    dc.drawText(area, alignment | Qt::AlignTop | Qt::TextSingleLine, text);
    dc.restore();
}

void DrawName(QPainter& dc, const OChromosome& individual, int column, int row, QRgb colour) {
    // Names are bytes as the instrument or the file gave them; Latin-1 maps every byte.
    DrawClippedText(dc, NameArea(column, row), Qt::AlignLeft, QString::fromLatin1(individual.name),
                    colour);
}

void DrawChildren(QPainter& dc, const OChromosome& individual, int column, int row, QRgb colour) {
    DrawClippedText(dc, MarkArea(column, row), Qt::AlignHCenter,
                    QString::number(individual.children), colour);
}

}  // namespace

QRect CellRect(int column, int row) {
    return QRect(PitchX * column, PitchY * row, CellWidth, CellHeight);
}

QRect NameArea(int column, int row) {
    return QRect(PitchX * column + NameLeft, PitchY * row + AreaTop, NameWidth, AreaHeight);
}

QRect MarkArea(int column, int row) {
    return QRect(PitchX * column + MarkLeft, PitchY * row + AreaTop, MarkWidth, AreaHeight);
}

Cell HitTest(int x, int y) {
    return Cell{x / PitchX, y / PitchY};
}

bool InGrid(Cell cell) {
    return cell.column >= 0 && cell.column < Columns && cell.row >= 0 && cell.row < Rows;
}

const QFont& CellFont() {
    static const QFont font = BuildCellFont();
    return font;
}

const QImage& LoadCellBitmap(CellBitmap bitmap) {
    static const QImage normal = BuildSparkle(DarkGray, Black, true);
    static const QImage highlighted = BuildSparkle(Highlight, Cyan, false);
    return bitmap == CellBitmap::Normal ? normal : highlighted;
}

}  // namespace Grid

void PaintGrid(QPainter& dc, const OPopulation& population, int column, int row) {
    for (int r = 0; r < Grid::Rows; ++r) {
        for (int c = 0; c < Grid::Columns; ++c) {
            DrawCell(dc, population, c, r);
        }
    }
    DrawCurrentCell(dc, population, column, row);
}

void DrawCell(QPainter& dc, const OPopulation& population, int column, int row) {
    using namespace Grid;
    const OChromosome& individual = IndividualAt(population, column, row);
    if (individual.IsDead()) {
        DrawBox(dc, column, row, White);
        return;
    }
    DrawBox(dc, column, row, LightGray);
    DrawName(dc, individual, column, row, Black);
    if (individual.age != 0) {
        dc.fillRect(MarkArea(column, row), QColor(DarkGray));
        DrawChildren(dc, individual, column, row, White);
    } else {
        const QRect mark = MarkArea(column, row);
        DrawBitmap(dc, LoadCellBitmap(CellBitmap::Normal), mark.left(), mark.top());
    }
}

void DrawCurrentCell(QPainter& dc, const OPopulation& population, int column, int row) {
    using namespace Grid;
    const OChromosome& individual = IndividualAt(population, column, row);
    DrawBox(dc, column, row, Highlight);
    if (individual.IsDead()) {
        return;
    }
    DrawName(dc, individual, column, row, White);
    if (individual.age != 0) {
        DrawChildren(dc, individual, column, row, LightGray);
    } else {
        const QRect mark = MarkArea(column, row);
        DrawBitmap(dc, LoadCellBitmap(CellBitmap::Highlighted), mark.left(), mark.top());
    }
}

void DrawBitmap(QPainter& dc, const QImage& bitmap, int x, int y) {
    const QPainter::CompositionMode mode = dc.compositionMode();
    dc.setCompositionMode(QPainter::CompositionMode_Source);
    dc.drawImage(QPoint(x, y), bitmap);
    dc.setCompositionMode(mode);
}
