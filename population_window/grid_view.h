#pragma once
// The grid view of a population window: paints the document's 32 cells, the current one
// highlighted (grid_painting.h), and reports left clicks to the window.

#include <QImage>
#include <QWidget>

#include "population_window/grid_painting.h"

class OPopulationDocument;

// The client area of a population window: 501 x 113 pixels of grid at 100 %, drawn into an
// image of its own so that a selection change shows at once, without waiting for a full
// repaint. At another zoom the image is that many percent of the size, and the layout of
// grid_painting.h is drawn into it through the painter's scale: at 200 % every cell, border
// and glyph is twice the size, and text is rendered at that size rather than enlarged.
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

    // The grid at `percent` of its actual size (a step of app/zoom.h): the view takes the new
    // size and draws all 32 cells anew.
    void SetZoom(int percent);
    int Zoom() const { return zoom; }
    static QSize ZoomedSize(int percent);  // the client area's size at a zoom, pixels

    QSize sizeHint() const override { return ZoomedSize(zoom); }

signals:
    // A left click at (x, y) of the grid's layout at 100 % (grid_painting.h), whatever the
    // zoom; the window decides what it selects.
    void Clicked(int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void Repaint();                           // all 32 cells into the image, when stale
    void ScaleToZoom(QPainter& dc) const;     // the layout's pixels onto the image's
    QRect ToView(const QRect& layout) const;  // a rectangle of the layout, in the view's pixels

    const OPopulationDocument& document;  // the population and the current cell drawn
    QImage image;                         // the client area's pixels
    int zoom = 100;                       // percent of the layout's size
    bool stale = true;                    // the image no longer shows the population
};
