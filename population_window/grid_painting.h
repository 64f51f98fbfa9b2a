#pragma once
// How a population window draws its grid of 32 cells, and how a point maps back to a cell.
//
// Geometry, in pixels of the window's client area (origin at its top-left corner):
//
//   cell (c, r)   x 125c .. 125c + 125, y 14r .. 14r + 14 inclusive: 126 x 15 pixels, the
//                 outermost ring of them its 1-pixel black border. The pitch is one less than
//                 the size, so neighbouring cells share their border lines.
//   whole grid    x 0 .. 500, y 0 .. 112: 501 x 113 pixels, the window's client area.
//
//   inside a cell at (left, top):
//   +--------------------------------------------------------------------+
//   | name area: left+1 .. left+99 (99 x 13)  | x = left+100 | mark area  |
//   | the individual's name, cut at its edge  | background   | 24 x 13    |
//   +--------------------------------------------------------------------+
//   mark area: left+101 .. left+124, top+1 .. top+13: the children count in a dark-grey box,
//   or the new-individual bitmap when the individual's age is 0.
//
// Nothing here keeps state: every picture follows from the population and the cell position
// given at the moment of drawing.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>

#include "genetics/population.h"

namespace Grid {

inline constexpr int Columns = 4;      // cells per row
inline constexpr int Rows = 8;         // rows of cells
inline constexpr int PitchX = 125;     // pixels from one column to the next
inline constexpr int PitchY = 14;      // pixels from one row to the next
inline constexpr int CellWidth = 126;  // pixels, both borders included
inline constexpr int CellHeight = 15;  // pixels, both borders included
inline constexpr int Width = PitchX * (Columns - 1) + CellWidth;  // 501 pixels
inline constexpr int Height = PitchY * (Rows - 1) + CellHeight;   // 113 pixels

inline constexpr int NameLeft = 1;  // name area, relative to the cell's top-left corner
inline constexpr int NameWidth = 99;
inline constexpr int MarkLeft = 101;  // mark area, relative to the cell's top-left corner
inline constexpr int MarkWidth = 24;
inline constexpr int AreaTop = 1;      // top of both areas, relative to the cell's top
inline constexpr int AreaHeight = 13;  // height of both areas

// Colours of the grid, as RGB values.
inline constexpr QRgb Black = qRgb(0, 0, 0);            // borders, names in the normal look
inline constexpr QRgb White = qRgb(255, 255, 255);      // dead cells; text on dark backgrounds
inline constexpr QRgb LightGray = qRgb(192, 192, 192);  // living cells; count when current
inline constexpr QRgb DarkGray = qRgb(128, 128, 128);   // the children count's box
inline constexpr QRgb Highlight = qRgb(0, 0, 128);      // the current cell (dark blue)
inline constexpr QRgb Cyan = qRgb(0, 255, 255);         // dots of the new-individual bitmaps

// A cell position; column 0-3 and row 0-7 inside the grid.
struct Cell {
    int column;
    int row;
    bool operator==(const Cell&) const = default;
};

// The two new-individual bitmaps, 24 x 13 pixels each: the same small sparkle on the
// background of the look they belong to.
enum class CellBitmap {
    Normal = 3,       // black dots (the centre one cyan) on dark grey
    Highlighted = 4,  // cyan dots on dark blue, no centre dot
};

QRect CellRect(int column, int row);  // the cell's 126 x 15 pixels, borders included
QRect NameArea(int column, int row);  // 99 x 13
QRect MarkArea(int column, int row);  // 24 x 13

// The cell under a point of the client area: column x / 125 and row y / 14, truncating.
// Points on the right border of column 3 or the bottom border of row 7 give column 4 or
// row 8, which InGrid refuses.
Cell HitTest(int x, int y);
bool InGrid(Cell cell);

// The font of names and counts: a small proportional sans-serif face.
const QFont& CellFont();

// Built from the sparkle's dot table once and kept for the run.
const QImage& LoadCellBitmap(CellBitmap bitmap);

}  // namespace Grid

// Draws all 32 cells in reading order in the normal look, then the current cell again in the
// highlighted look.
void PaintGrid(QPainter& dc, const OPopulation& population, int column, int row);

// The normal look: a dead individual as an empty white box; a living one light grey with its
// name in black and, at the right, its children count white in a dark-grey box, or bitmap 3
// when its age is 0.
void DrawCell(QPainter& dc, const OPopulation& population, int column, int row);

// The highlighted look: dark blue; a living individual's name in white and its children count
// in light grey without a box, or bitmap 4 when its age is 0. A dead one is an empty box.
void DrawCurrentCell(QPainter& dc, const OPopulation& population, int column, int row);

// Copies the whole bitmap, pixel for pixel, with its top-left corner at (x, y) of dc.
void DrawBitmap(QPainter& dc, const QImage& bitmap, int x, int y);
