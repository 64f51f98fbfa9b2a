// The grid at other zooms: identical to the grid as always drawn at 100 %, cells and borders of
// exactly twice the size at 200 %, clicks that find their cell, windows that fit their grid.

#include <QTest>
#include <vector>

#include "app/zoom.h"
#include "population_window/tests/grid_pixels.h"
#include "population_window/tests/window_fixture.h"

using fixture::Rig;

namespace {

OChild* EvolvedWindow(Rig& rig) {
    OChild* child = InitChild(rig.client, QString());
    SeedRandom(7);
    child->CmEvolve();
    QTest::qVerify(fixture::Settled(child), "fixture::Settled(child)", "", __FILE__, __LINE__);
    rig.TakeSent();
    return child;
}

QImage Screen(OChild* child) {
    return child->GridView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The runs of black pixels along a line of the image, as [first, last] pairs: the border lines
// that the line crosses, in a grid of dead (white) cells.
using Runs = std::vector<std::pair<int, int>>;
Runs BlackRuns(const QImage& image, bool horizontal, int at) {
    Runs runs;
    const int length = horizontal ? image.width() : image.height();
    for (int i = 0; i < length; ++i) {
        const QRgb p = horizontal ? image.pixel(i, at) : image.pixel(at, i);
        if ((p & 0xFFFFFFu) != (Grid::Black & 0xFFFFFFu)) {
            continue;
        }
        if (!runs.empty() && runs.back().second == i - 1) {
            runs.back().second = i;
        } else {
            runs.emplace_back(i, i);
        }
    }
    return runs;
}

}  // namespace

class ZoomTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        UseTestMidiDevice();
        TestMidiDevice::Instance().Reset();
    }
    // At 100 % the window shows exactly the pixels the grid's painting always gave, also after
    // it has been drawn at another zoom (and in between changed its cell).
    void actualSizeIsTheGridAsAlwaysDrawn_data() {
        QTest::addColumn<int>("via");  // the zoom visited first; 100 for none
        QTest::newRow("from the start") << 100;
        QTest::newRow("back from 200 %") << 200;
        QTest::newRow("back from 125 %") << 125;
    }
    void actualSizeIsTheGridAsAlwaysDrawn() {
        QFETCH(int, via);
        Rig rig;
        OChild* child = EvolvedWindow(rig);
        child->Current().age = 2;  // a survivor's look among the new ones
        child->Current().children = 5;
        if (via != 100) {
            rig.client.SetZoom(via);
            child->SelectCell(2, 3);
            Screen(child);
        }
        rig.client.SetZoom(100);
        child->SelectCell(1, 6);
        const QImage expected = pixels::Paint(child->Document().population, 1, 6);
        QCOMPARE(Screen(child), expected);
        QCOMPARE(child->ClientImage(), expected);
    }

    // At 200 % every border line lies at twice its place at 100 % and is twice as thick: the
    // cells are exactly twice their size. At 150 % the whole grid is that much larger.
    void cellsScaleWithTheZoom() {
        Rig rig;
        OChild* child = InitChild(rig.client, QString());  // dead cells: white between borders
        child->SelectCell(3, 7);                           // the current one out of the way
        const QImage actual = Screen(child);
        rig.client.SetZoom(200);
        const QImage doubled = Screen(child);
        QCOMPARE(doubled.size(), actual.size() * 2);

        // Across row 2 and down column 1, through the middle of their cells.
        const struct {
            bool horizontal;
            int at;  // the line at 100 %
        } lines[] = {{true, 2 * Grid::PitchY + 7}, {false, Grid::PitchX + 60}};
        for (const auto& line : lines) {
            const Runs one = BlackRuns(actual, line.horizontal, line.at);
            const Runs two = BlackRuns(doubled, line.horizontal, 2 * line.at);
            QCOMPARE(int(one.size()), line.horizontal ? Grid::Columns + 1 : Grid::Rows + 1);
            QCOMPARE(two.size(), one.size());
            for (std::size_t i = 0; i < one.size(); ++i) {
                QCOMPARE(one[i].second, one[i].first);  // 1 pixel at 100 %
                QCOMPARE(two[i].first, 2 * one[i].first);
                QCOMPARE(two[i].second, 2 * one[i].first + 1);
            }
        }
        // The current cell's dark blue inside the doubled border.
        const QRect current = Grid::CellRect(3, 7);
        const QString error = pixels::Filled(
            doubled, QRect(current.topLeft() * 2, current.size() * 2).adjusted(2, 2, -2, -2),
            Grid::Highlight);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        rig.client.SetZoom(150);
        QCOMPARE(Screen(child).size(), QSize(752, 170));  // 501 x 113 * 1.5, rounded up
    }

    // The names are drawn at the zoom's size, not enlarged: the ink of a name at 200 % is about
    // twice as tall and as wide as at 100 %.
    void textScalesWithTheZoom() {
        Rig rig;
        OChild* child = EvolvedWindow(rig);
        child->SelectCell(3, 7);
        const QRect area = Grid::NameArea(0, 0);
        QRect one;
        QString error = pixels::Text(Screen(child), area, Grid::LightGray, Grid::Black, &one);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        rig.client.SetZoom(200);
        QRect two;
        error = pixels::Text(Screen(child), QRect(area.topLeft() * 2, area.size() * 2),
                             Grid::LightGray, Grid::Black, &two);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(qAbs(two.height() - 2 * one.height()) <= 2 &&
                     qAbs(two.width() - 2 * one.width()) <= 4,
                 qPrintable(QStringLiteral("ink %1 x %2 at 100 %, %3 x %4 at 200 %")
                                .arg(one.width())
                                .arg(one.height())
                                .arg(two.width())
                                .arg(two.height())));
    }

    // A click at 200 % selects the cell under it; one on the grid's outer border is ignored.
    void clickAtDoubleSizeSelectsTheCellUnderIt_data() {
        QTest::addColumn<QPoint>("at");   // in the view's pixels at 200 %
        QTest::addColumn<int>("column");  // -1: nothing selected
        QTest::addColumn<int>("row");
        QTest::newRow("top left") << QPoint(3, 3) << 0 << 0;
        QTest::newRow("last pixel of the first cell") << QPoint(249, 27) << 0 << 0;
        QTest::newRow("first pixel of cell (1, 1)") << QPoint(250, 28) << 1 << 1;
        QTest::newRow("middle of cell (2, 5)") << QPoint(2 * 250 + 120, 5 * 28 + 14) << 2 << 5;
        QTest::newRow("bottom right cell") << QPoint(990, 220) << 3 << 7;
        QTest::newRow("right border") << QPoint(1001, 100) << -1 << -1;
        QTest::newRow("bottom border") << QPoint(100, 225) << -1 << -1;
    }
    void clickAtDoubleSizeSelectsTheCellUnderIt() {
        QFETCH(QPoint, at);
        QFETCH(int, column);
        QFETCH(int, row);
        Rig rig;
        OChild* child = EvolvedWindow(rig);
        rig.client.SetZoom(200);
        child->SelectCell(3, 3);
        rig.TakeSent();
        QTest::mouseClick(child->GridView(), Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(int(child->Document().column), column < 0 ? 3 : column);
        QCOMPARE(int(child->Document().row), row < 0 ? 3 : row);
        QCOMPARE(rig.TakeSent().empty(), column < 0);
    }

    // Every open window takes the zoom and fits its grid again, and a window opened later
    // starts at it.
    void windowsFitTheirGridAtEveryZoom() {
        Rig rig;
        OChild* first = InitChild(rig.client, QString());
        OChild* second = InitChild(rig.client, QString());
        const QSize frame = first->size() - QSize(Grid::Width, Grid::Height);
        for (int zoom : Zoom::Steps) {
            rig.client.SetZoom(zoom);
            const QSize grid = OGridView::ZoomedSize(zoom);
            for (OChild* child : {first, second}) {
                QCOMPARE(child->GridView()->size(), grid);
                QCOMPARE(child->size(), grid + frame);
                QCOMPARE(child->minimumSize(), child->maximumSize());
            }
        }
        // A window minimised while the zoom changes fits its grid when it comes back.
        first->showMinimized();
        rig.client.SetZoom(100);
        first->showNormal();
        QCOMPARE(first->GridView()->size(), OGridView::ZoomedSize(100));
        QCOMPARE(first->size(), OGridView::ZoomedSize(100) + frame);
        rig.client.SetZoom(Zoom::Steps.back());

        OChild* third = InitChild(rig.client, QString());
        QCOMPARE(third->GridView()->size(), OGridView::ZoomedSize(Zoom::Steps.back()));
        QCOMPARE(third->size(), OGridView::ZoomedSize(Zoom::Steps.back()) + frame);
    }
};

QTEST_MAIN(ZoomTest)
#include "zoom_test.moc"
