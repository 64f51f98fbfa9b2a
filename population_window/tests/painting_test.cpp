// The grid's pixels: cells in every look, the shared borders, the new-individual bitmaps and
// the hit test.

#include <QTest>

#include "genetics/population.h"
#include "population_window/grid_painting.h"
#include "population_window/tests/grid_pixels.h"

using pixels::Look;

// Qt Test stores table columns as QVariant, so a type used in addColumn and QFETCH has to be known
// to the meta-type system. The declarations belong at global scope, outside the unnamed namespace
// below, and ahead of the first addColumn that names the type.
Q_DECLARE_METATYPE(Look)
Q_DECLARE_METATYPE(Grid::CellBitmap)

namespace {

// A population as after its first evolve step: 32 living individuals of age 0, with the same
// random names on every run.
void Evolved(OPopulation& population) {
    // Seeding comes directly before the evolve step, so a table row gets the same population
    // whichever rows ran before it.
    SeedRandom(1994);
    population.Evolve();
    // Holds only for a population passed in fresh: one that had already evolved would be past
    // generation 1 here.
    QCOMPARE(int(population.generation), 1);
}

// Row by row, as the population stores its individuals: (2, 3) is 3 * 4 + 2 = 14 and (3, 7) is 31.
// Nothing is range-checked, so callers keep column within 0-3 and row within 0-7.
int IndexOf(int column, int row) {
    return row * Grid::Columns + column;
}

}  // namespace

// Tests build a population, paint it with one cell as the current one, and compare the image with
// an expected look. The pixel helpers return an empty string when the image matches and a
// description of the mismatch otherwise, which is why their result goes both into the condition
// and the message of QVERIFY2. Populations are local to a test call, so killing or renaming
// individuals does not leak into the next table row.
class PaintingTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a test with its table by name: the slot with the suffix _data runs first, then
    // the test once per row. Renaming one of a pair means renaming the other.
    void newPopulationShowsEmptyCells_data();
    void newPopulationShowsEmptyCells();
    void evolvedPopulationShowsNewIndividuals_data();
    void evolvedPopulationShowsNewIndividuals();
    void cellLooks_data();
    void cellLooks();
    void longNameIsCutAtNameArea_data();
    void longNameIsCutAtNameArea();
    void sharedBordersStayBlack_data();
    void sharedBordersStayBlack();
    void bitmapsFollowDotTable_data();
    void bitmapsFollowDotTable();
    void hitTest_data();
    void hitTest();
};

// Two opposite corners and a cell with neighbours on all four sides. The evolved test below calls
// this table too, so a row added here runs in both.
void PaintingTest::newPopulationShowsEmptyCells_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("row");
    QTest::newRow("current (0, 0)") << 0 << 0;
    QTest::newRow("current (3, 7)") << 3 << 7;
    QTest::newRow("current (2, 4)") << 2 << 4;
}

void PaintingTest::newPopulationShowsEmptyCells() {
    QFETCH(int, column);
    QFETCH(int, row);
    OPopulation population;
    const QImage image = pixels::Paint(population, column, row);
    for (int r = 0; r < Grid::Rows; ++r) {
        for (int c = 0; c < Grid::Columns; ++c) {
            // All 32 cells are checked, so a highlight in a second place fails as surely as a
            // missing one.
            const Look look = (c == column && r == row) ? Look::CurrentEmpty : Look::Empty;
            const QString error = pixels::CellLooks(image, c, r, look);
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
    }
}

void PaintingTest::evolvedPopulationShowsNewIndividuals_data() {
    newPopulationShowsEmptyCells_data();
}

void PaintingTest::evolvedPopulationShowsNewIndividuals() {
    QFETCH(int, column);
    QFETCH(int, row);
    OPopulation population;
    Evolved(population);
    // Names must show: give every individual one that certainly has ink.
    for (auto& individual : population.individuals) {
        individual.SetName("Brass 12");
    }
    const QImage image = pixels::Paint(population, column, row);
    for (int r = 0; r < Grid::Rows; ++r) {
        for (int c = 0; c < Grid::Columns; ++c) {
            // New and not Survivor, because one evolve step leaves the individuals at age 0.
            const Look look = (c == column && r == row) ? Look::CurrentNew : Look::New;
            const QString error = pixels::CellLooks(image, c, r, look);
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
    }
}

// Kills decide the look first, then age. One or two kills give Empty, even at age 3 with 2
// children. A living individual of age 0 is New, even with 5 children, and from age 1 on it is
// Survivor, even with none. The current flag only picks the highlighted variant of the same look.
void PaintingTest::cellLooks_data() {
    QTest::addColumn<int>("age");
    QTest::addColumn<int>("children");
    QTest::addColumn<int>("kills");
    QTest::addColumn<bool>("current");
    QTest::addColumn<Look>("look");
    // clang-format off
    QTest::newRow("survivor, 3 children")            << 1 << 3  << 0 << false << Look::Survivor;
    QTest::newRow("survivor, 3 children, current")   << 1 << 3  << 0 << true  << Look::CurrentSurvivor;
    QTest::newRow("survivor, no children")           << 4 << 0  << 0 << false << Look::Survivor;
    QTest::newRow("survivor, 31 children, current")  << 2 << 31 << 0 << true  << Look::CurrentSurvivor;
    QTest::newRow("new, 5 children")                 << 0 << 5  << 0 << false << Look::New;
    QTest::newRow("new, current")                    << 0 << 0  << 0 << true  << Look::CurrentNew;
    QTest::newRow("killed once")                     << 3 << 2  << 1 << false << Look::Empty;
    QTest::newRow("killed once, current")            << 3 << 2  << 1 << true  << Look::CurrentEmpty;
    QTest::newRow("killed twice")                    << 0 << 0  << 2 << false << Look::Empty;
    QTest::newRow("killed twice, current")           << 0 << 0  << 2 << true  << Look::CurrentEmpty;
    // clang-format on
}

void PaintingTest::cellLooks() {
    QFETCH(int, age);
    QFETCH(int, children);
    QFETCH(int, kills);
    QFETCH(bool, current);
    QFETCH(Look, look);
    OPopulation population;
    Evolved(population);
    constexpr int column = 2;
    constexpr int row = 3;
    // A reference, so the changes below reach the population that is painted. The cell must stay
    // off the grid's edge, since the four neighbours checked at the end have to exist.
    OChromosome& individual = population.individuals[IndexOf(column, row)];
    individual.SetName("Marimba");
    individual.age = static_cast<std::uint16_t>(age);
    individual.children = static_cast<std::uint16_t>(children);
    // No turn at all for the living rows. Two turns check that killing a dead individual again
    // leaves its cell empty.
    for (int i = 0; i < kills; ++i) {
        individual.Kill();
    }
    // The cell under test is drawn in its own look; the current cell is elsewhere unless the
    // row asks for the highlighted look.
    const QImage image =
        current ? pixels::Paint(population, column, row) : pixels::Paint(population, 0, 0);
    const QString error = pixels::CellLooks(image, column, row, look);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Its neighbours are untouched by it.
    for (const auto& [c, r] :
         {std::pair{1, 3}, std::pair{3, 3}, std::pair{2, 2}, std::pair{2, 4}}) {
        // The neighbours are alive and of age 0, so they carry the mark of a new individual. The
        // normal colours fit in both cases, as the current cell is either (2, 3) or (0, 0) and
        // neither is in this list.
        const QString neighbour = pixels::Picture(image, Grid::MarkArea(c, r).topLeft(),
                                                  pixels::Sparkle(), pixels::NormalSparkle);
        QVERIFY2(neighbour.isEmpty(), qPrintable(neighbour));
    }
}

void PaintingTest::longNameIsCutAtNameArea_data() {
    QTest::addColumn<bool>("current");
    QTest::addColumn<int>("age");
    QTest::newRow("normal look, new") << false << 0;
    QTest::newRow("highlighted look, new") << true << 0;
    QTest::newRow("normal look, survivor") << false << 3;
    QTest::newRow("highlighted look, survivor") << true << 3;
}

void PaintingTest::longNameIsCutAtNameArea() {
    QFETCH(bool, current);
    QFETCH(int, age);
    OPopulation population;
    Evolved(population);
    OChromosome& individual = population.individuals[IndexOf(1, 6)];
    individual.SetName("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");  // 30 wide letters, far wider than 99 px
    individual.age = static_cast<std::uint16_t>(age);
    // For the normal look the highlight is moved away to (0, 0).
    const QImage image = pixels::Paint(population, current ? 1 : 0, current ? 6 : 0);

    const QRgb background = current ? Grid::Highlight : Grid::LightGray;
    const QRect name = Grid::NameArea(1, 6);
    QRect inked;
    QString error =
        pixels::Text(image, name, background, current ? Grid::White : Grid::Black, &inked);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The text runs to the last pixel column of the name area and stops there.
    QCOMPARE(inked.right(), name.right());
    // QRect::right() is the last column inside the rectangle, so one further is the first column
    // outside it. Ink there would mean the text was not clipped.
    error =
        pixels::Filled(image, QRect(name.right() + 1, name.top(), 1, name.height()), background);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const Look look = age == 0 ? (current ? Look::CurrentNew : Look::New)
                               : (current ? Look::CurrentSurvivor : Look::Survivor);
    error = pixels::CellLooks(image, 1, 6, look);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void PaintingTest::sharedBordersStayBlack_data() {
    QTest::addColumn<int>("first");   // cell drawn first, index 0-31
    QTest::addColumn<int>("second");  // neighbour drawn over it
    QTest::addColumn<bool>("firstCurrent");
    QTest::newRow("(1, 0) over current (0, 0)") << 0 << 1 << true;
    QTest::newRow("current (1, 0) over (0, 0)") << 0 << 1 << false;
    QTest::newRow("(0, 1) below current (0, 0)") << 0 << 4 << true;
    QTest::newRow("current (3, 7) below (3, 6)") << 27 << 31 << false;
}

void PaintingTest::sharedBordersStayBlack() {
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(bool, firstCurrent);
    OPopulation population;
    Evolved(population);
    // Indices 5 and 18 are (1, 1) and (2, 4). The table must not use them, nor the current cell's
    // index 10, because the checks at the end expect living cells.
    population.individuals[5].Kill();  // some empty cells between the living ones
    population.individuals[18].Kill();
    QImage image = pixels::Paint(population, 2, 2);

    // Every grid line of a whole painted grid is black from end to end.
    for (int c = 0; c <= Grid::Columns; ++c) {
        // Four columns have five lines, hence the <= in the loop: x = 0, 125, 250, 375 and 500.
        const QString error =
            pixels::Filled(image, QRect(c * Grid::PitchX, 0, 1, Grid::Height), Grid::Black);
        QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("vertical line %1: ").arg(c) + error));
    }
    for (int r = 0; r <= Grid::Rows; ++r) {
        const QString error =
            pixels::Filled(image, QRect(0, r * Grid::PitchY, Grid::Width, 1), Grid::Black);
        QVERIFY2(error.isEmpty(),
                 qPrintable(QStringLiteral("horizontal line %1: ").arg(r) + error));
    }

    // Drawing two neighbours one after the other, in either look, keeps their shared line.
    QPainter dc(&image);
    // The inverse of IndexOf: 27 gives column 27 % 4 = 3 and row 27 / 4 = 6.
    const int c1 = first % 4, r1 = first / 4, c2 = second % 4, r2 = second / 4;
    if (firstCurrent) {
        DrawCurrentCell(dc, population, c1, r1);
        DrawCell(dc, population, c2, r2);
    } else {
        DrawCell(dc, population, c1, r1);
        DrawCurrentCell(dc, population, c2, r2);
    }
    // The painter has to finish before the image is read back.
    dc.end();
    // The first cell is checked only now, after its neighbour was drawn, so any damage the second
    // drawing did to it shows.
    QString error = pixels::CellLooks(image, c1, r1, firstCurrent ? Look::CurrentNew : Look::New);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = pixels::CellLooks(image, c2, r2, firstCurrent ? Look::New : Look::CurrentNew);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void PaintingTest::bitmapsFollowDotTable_data() {
    QTest::addColumn<Grid::CellBitmap>("bitmap");
    QTest::newRow("bitmap 3") << Grid::CellBitmap::Normal;
    QTest::newRow("bitmap 4") << Grid::CellBitmap::Highlighted;
}

void PaintingTest::bitmapsFollowDotTable() {
    QFETCH(Grid::CellBitmap, bitmap);
    const QImage& image = Grid::LoadCellBitmap(bitmap);
    QCOMPARE(image.size(), QSize(Grid::MarkWidth, Grid::AreaHeight));
    // Both bitmaps share one dot picture; only the colours its dots stand for differ.
    const auto& legend =
        bitmap == Grid::CellBitmap::Normal ? pixels::NormalSparkle : pixels::HighlightedSparkle;
    QString error = pixels::Picture(image, QPoint(0, 0), pixels::Sparkle(), legend);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // DrawBitmap copies it whole, pixel for pixel, to the point it is given.
    QImage canvas(60, 40, QImage::Format_RGB32);
    // A loud background colour makes any pixel written outside the bitmap stand out.
    canvas.fill(qRgb(255, 0, 255));
    QPainter dc(&canvas);
    DrawBitmap(dc, image, 17, 9);
    dc.end();
    error = pixels::Picture(canvas, QPoint(17, 9), pixels::Sparkle(), legend);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = pixels::Filled(canvas, QRect(0, 0, 60, 9), qRgb(255, 0, 255));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The bitmap is 24 wide, so the first free column is 17 + 24 = 41, leaving a strip of 19
    // columns beside its 13 rows.
    error = pixels::Filled(canvas, QRect(17 + 24, 9, 60 - 41, 13), qRgb(255, 0, 255));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// A cell owns its left and top border: x = 124 is still column 0, x = 125 is column 1. Points on
// the outermost right and bottom lines are not clamped but give column 4 or row 8, for instance
// (500, 50) gives (4, 3), and InGrid is what tells them apart.
void PaintingTest::hitTest_data() {
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("inGrid");
    // clang-format off
    QTest::newRow("top-left pixel")                 << 0   << 0   << 0 << 0 << true;
    QTest::newRow("last pixel of (0, 0)")           << 124 << 13  << 0 << 0 << true;
    QTest::newRow("shared border to the right")     << 125 << 13  << 1 << 0 << true;
    QTest::newRow("inside (1, 1)")                  << 130 << 20  << 1 << 1 << true;
    QTest::newRow("corner shared by four cells")    << 125 << 14  << 1 << 1 << true;
    QTest::newRow("last cell, last inner pixel")    << 499 << 111 << 3 << 7 << true;
    QTest::newRow("right border of column 3")       << 500 << 50  << 4 << 3 << false;
    QTest::newRow("bottom border of row 7")         << 0   << 112 << 0 << 8 << false;
    QTest::newRow("bottom-right corner")            << 500 << 112 << 4 << 8 << false;
    // clang-format on
}

void PaintingTest::hitTest() {
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, column);
    QFETCH(int, row);
    QFETCH(bool, inGrid);
    const Grid::Cell cell = Grid::HitTest(x, y);
    QCOMPARE(cell.column, column);
    QCOMPARE(cell.row, row);
    QCOMPARE(Grid::InGrid(cell), inGrid);
}

// Creates the application object before the tests run, which drawing text needs. The moc file is
// included after it because the Q_OBJECT class lives in this source file and not in a header.
QTEST_MAIN(PaintingTest)
#include "painting_test.moc"
