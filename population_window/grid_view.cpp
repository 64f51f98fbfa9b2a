/*
 * Keeps the grid as an image and copies from it when painting. Invalidate marks the image stale,
 * and the next paint event or selection change then redraws all cells through Repaint; while the
 * image is current, a selection change redraws two cells. Drawing scales layout coordinates up to
 * the zoom, and a mouse press scales them back before Clicked is emitted.
 */
#include "population_window/grid_view.h"

#include <cmath>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "population_window/population_document.h"

OGridView::OGridView(QWidget* parent, const OPopulationDocument& document)
    : QWidget(parent), document(document), image(Grid::Width, Grid::Height, QImage::Format_RGB32) {
    setFixedSize(Grid::Width, Grid::Height);
    // Qt does not erase the background first, so the image must cover the whole view; both always
    // get the same size.
    setAttribute(Qt::WA_OpaquePaintEvent);
    image.fill(Qt::white);
}

// At 150 % the layout's 501 x 113 would be 751.5 x 169.5 pixels, which gives 752 x 170.
QSize OGridView::ZoomedSize(int percent) {
    // Rounded up, so that the right and bottom border lines are inside at any zoom.
    return {(Grid::Width * percent + 99) / 100, (Grid::Height * percent + 99) / 100};
}

void OGridView::SetZoom(int percent) {
    if (percent == zoom) {
        return;
    }
    zoom = percent;
    image = QImage(ZoomedSize(zoom), QImage::Format_RGB32);
    image.fill(Qt::white);
    setFixedSize(image.size());
    Invalidate();
}

void OGridView::ScaleToZoom(QPainter& dc) const {
    if (zoom != 100) {  // at 100 % the painter stays untransformed, as the grid was always drawn
        dc.scale(zoom / 100.0, zoom / 100.0);
    }
}

QRect OGridView::ToView(const QRect& layout) const {
    const double scale = zoom / 100.0;
    // toAlignedRect rounds outward, so pixels that a scaled cell covers only partly are repainted
    // too.
    return QRectF(layout.x() * scale, layout.y() * scale, layout.width() * scale,
                  layout.height() * scale)
        .toAlignedRect();
}

void OGridView::Invalidate() {
    stale = true;
    update();
}

void OGridView::Repaint() {
    QPainter dc(&image);
    ScaleToZoom(dc);
    PaintGrid(dc, document.population, document.column, document.row);
    stale = false;
}

void OGridView::DrawSelectionChange(int oldColumn, int oldRow, int newColumn, int newRow) {
    if (stale) {
        Repaint();
    } else {
        QPainter dc(&image);
        ScaleToZoom(dc);
        // The old cell goes first: if both positions are the same, the highlighted look stays on
        // top.
        DrawCell(dc, document.population, oldColumn, oldRow);
        DrawCurrentCell(dc, document.population, newColumn, newRow);
    }
    if (isVisible()) {
        repaint(QRegion(ToView(Grid::CellRect(oldColumn, oldRow))) +
                QRegion(ToView(Grid::CellRect(newColumn, newRow))));
    }
}

void OGridView::paintEvent(QPaintEvent* event) {
    if (stale) {
        Repaint();
    }
    QPainter painter(this);
    for (const QRect& rect : event->region()) {
        painter.drawImage(rect, image, rect);
    }
}

void OGridView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Floored, so that a point left of or above the grid stays outside it.
        const QPointF at = event->position() * (100.0 / zoom);
        emit Clicked(static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y())));
    }
}
