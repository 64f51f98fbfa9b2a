#include "population_window/grid_view.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "population_window/population_document.h"

OGridView::OGridView(QWidget* parent, const OPopulationDocument& document)
    : QWidget(parent), document(document), image(Grid::Width, Grid::Height, QImage::Format_RGB32) {
    setFixedSize(Grid::Width, Grid::Height);
    setAttribute(Qt::WA_OpaquePaintEvent);
    image.fill(Qt::white);
}

void OGridView::Invalidate() {
    stale = true;
    update();
}

void OGridView::Repaint() {
    QPainter dc(&image);
    PaintGrid(dc, document.population, document.column, document.row);
    stale = false;
}

void OGridView::DrawSelectionChange(int oldColumn, int oldRow, int newColumn, int newRow) {
    if (stale) {
        Repaint();
    } else {
        QPainter dc(&image);
        DrawCell(dc, document.population, oldColumn, oldRow);
        DrawCurrentCell(dc, document.population, newColumn, newRow);
    }
    if (isVisible()) {
        repaint(QRegion(Grid::CellRect(oldColumn, oldRow)) +
                QRegion(Grid::CellRect(newColumn, newRow)));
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
        const QPoint at = event->position().toPoint();
        emit Clicked(at.x(), at.y());
    }
}
