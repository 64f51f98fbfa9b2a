#pragma once
// The grid view of a population window: paints the document's 32 cells, the current one
// highlighted (grid_painting.h), and reports left clicks to the window.

#include <QImage>
#include <QWidget>

#include "population_window/grid_painting.h"

class OPopulationDocument;

// The client area of a population window: 501 x 113 pixels of grid, drawn into an image of
// its own so that a selection change shows at once, without waiting for a full repaint.
class OGridView : public QWidget {
    Q_OBJECT
public:
    // A child of `parent` (the window) that draws `document`, which outlives it.
    OGridView(QWidget* parent, const OPopulationDocument& document);

    // Draws the old current cell in the normal look and the new one highlighted, and shows
    // both on the screen before returning.
    void DrawSelectionChange(int oldColumn, int oldRow, int newColumn, int newRow);
    void Invalidate();  // the next paint draws all 32 cells
    const QImage& Image() const { return image; }
    bool Stale() const { return stale; }

    QSize sizeHint() const override { return {Grid::Width, Grid::Height}; }

signals:
    // A left click at (x, y) of the client area, in pixels; the window decides what it selects.
    void Clicked(int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void Repaint();  // all 32 cells into the image, when stale

    const OPopulationDocument& document;  // the population and the current cell drawn
    QImage image;                         // the client area's pixels
    bool stale = true;                    // the image no longer shows the population
};
