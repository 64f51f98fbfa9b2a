/*
 * Draws the small pictures of a voice panel and takes the mouse input of two of them, the envelope
 * curve and the lock mark. Setters store what to show and ask for a repaint; the paint events then
 * draw from that stored state alone. Mouse handlers never change the shown voice: they emit a
 * signal with the wanted change, and the picture follows once the setters are called with the
 * result. For the envelope, a press picks a handle, moves turn the pointer into byte values, and
 * the release ends the drag. Painting, hit testing and dragging there share one mapping between
 * time, level and pixels, so they have to change together.
 */
#include "voice_panel/voice_pictures.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "fm/waves.h"

namespace {

const QColor CarrierFill(255, 224, 160);    // a carrier's box
const QColor ModulatorFill(200, 220, 255);  // a modulator's box
const QColor Ink(40, 40, 40);
const QColor Curve(20, 90, 180);
// For frames, axes and key-off lines, and for what is inactive, such as the feedback loop at 0 or
// the handles of a locked envelope.
const QColor Faint(170, 170, 170);

// Fills a triangle with its point at `tip`, its base 5 pixels back toward `from` and 6 pixels
// wide. For a line straight down to (10, 20), u is (0, 1) and n is (-1, 0), so the base corners
// are (7, 15) and (13, 15). The painter's brush is left set to Ink, which matters to whatever the
// caller draws next.
void DrawArrowHead(QPainter& painter, QPointF tip, QPointF from) {
    const QPointF d = tip - from;
    const double length = std::hypot(d.x(), d.y());
    // Two equal points give no direction, and dividing by the zero length would make the corners
    // NaN.
    if (length == 0)
        return;
    const QPointF u = d / length, n(-u.y(), u.x());
    const QPointF points[3] = {tip, tip - 5 * u + 3 * n, tip - 5 * u - 3 * n};
    painter.setBrush(Ink);
    painter.drawPolygon(points, 3);
}

}  // namespace

OAlgorithmDiagram::OAlgorithmDiagram(QWidget* parent) : QWidget(parent) {
    setMinimumSize(sizeHint());
}

void OAlgorithmDiagram::SetAlgorithm(int newAlgorithm, int newFeedback) {
    if (newAlgorithm == algorithm && newFeedback == feedback)
        return;
    algorithm = newAlgorithm;
    feedback = newFeedback;
    update();
}

// Gives the box of operator `op`, counted from 1, in widget coordinates. The connecting lines, the
// feedback loop and the boxes all take their positions from here, so a change of layout moves them
// together.
QRect OAlgorithmDiagram::BoxRect(int op) const {
    const fm::display::AlgorithmLayout& layout = fm::display::Algorithm(algorithm);
    // Columns BoxWidth * 2 apart, rows spread over the height between the feedback loop's room
    // at the top and the output line at the bottom, the whole centred.
    constexpr int ColumnStep = BoxWidth * 2;
    // The feedback loop rises 6 pixels above its box. Below the lowest boxes come a 10 pixel line
    // and a 9 pixel arrow, 19 in all, which fit in the 22.
    constexpr int LoopRoom = 12, OutputRoom = 22;
    const int inside = height() - LoopRoom - OutputRoom;
    // Rows are 36 pixels apart at most and move closer in a low widget. If 90 pixels remain beside
    // one box, four rows get 90 / 3 = 30 and two rows get the full 36. The max keeps a layout of a
    // single row from dividing by zero.
    const int rowStep = std::min(36, (inside - BoxHeight) / std::max(1, layout.rows - 1));
    const int left = (width() - (layout.columns - 1) * ColumnStep - BoxWidth) / 2;
    const int top = LoopRoom + (inside - (layout.rows - 1) * rowStep - BoxHeight) / 2;
    const auto place = layout.place[std::size_t(op - 1)];
    // The column is scaled before it is cut to an integer, so a column of 0.5 would still shift
    // the box by BoxWidth.
    return QRect(left + int(place.column * ColumnStep), top + place.row * rowStep, BoxWidth,
                 BoxHeight);
}

void OAlgorithmDiagram::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const fm::display::AlgorithmLayout& layout = fm::display::Algorithm(algorithm);
    painter.setPen(QPen(Ink, 1.2));

    // Modulation: from the bottom of a modulator to the top of what it modulates.
    for (int from = 1; from <= 4; ++from) {
        for (int to = 1; to <= 4; ++to) {
            if (!layout.Modulates(from, to))
                continue;
            // QRect::bottom() is the last row inside the box, so one more pixel reaches its lower
            // edge. The 0.5 aims at the middle of the pixel column.
            const QPointF a(BoxRect(from).center().x() + 0.5, BoxRect(from).bottom() + 1);
            const QPointF b(BoxRect(to).center().x() + 0.5, BoxRect(to).top());
            painter.drawLine(a, b);
            DrawArrowHead(painter, b, a);
        }
    }
    // The carriers down to the output line.
    int outLeft = width(), outRight = 0, outY = 0;
    for (int op = 1; op <= 4; ++op) {
        if (!layout.IsCarrier(op))
            continue;
        const QRect box = BoxRect(op);
        // Each carrier sets this, and the joining line below uses the last value, so the lines
        // meet only when the layout puts the carriers on one row.
        outY = box.bottom() + 10;
        painter.drawLine(QPointF(box.center().x() + 0.5, box.bottom() + 1),
                         QPointF(box.center().x() + 0.5, outY));
        // The span starts inverted (left at the full width, right at 0), so the first carrier sets
        // both ends. With a single carrier both ends are equal, the joining line shrinks to a
        // point and the arrow goes on straight down.
        outLeft = std::min(outLeft, box.center().x());
        outRight = std::max(outRight, box.center().x());
    }
    painter.drawLine(QPointF(outLeft, outY), QPointF(outRight, outY));
    const QPointF outTop((outLeft + outRight) / 2.0 + 0.5, outY);
    const QPointF outTip = outTop + QPointF(0, 9);
    painter.drawLine(outTop, outTip);
    DrawArrowHead(painter, outTip, outTop);

    // Op4's feedback loop: out of its right side, up over it and back into its top.
    const QRect four = BoxRect(fm::display::FeedbackOperator);
    QPainterPath loop;
    loop.moveTo(four.right() + 1, four.center().y() + 0.5);
    loop.lineTo(four.right() + 8, four.center().y() + 0.5);
    loop.lineTo(four.right() + 8, four.top() - 6);
    loop.lineTo(four.center().x() + 0.5, four.top() - 6);
    loop.lineTo(four.center().x() + 0.5, four.top());
    // The arrow heads left the brush at Ink; without this the open loop would be painted as a
    // filled shape.
    painter.setBrush(Qt::NoBrush);
    // Feedback 0 still shows the loop and its number, only fainter.
    painter.setPen(QPen(feedback > 0 ? Ink : Faint, 1.2));
    painter.drawPath(loop);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    painter.setFont(small);
    painter.drawText(QPointF(four.right() + 11, four.top() - 2), QString::number(feedback));

    // The boxes over the lines.
    painter.setFont(font());
    for (int op = 1; op <= 4; ++op) {
        const QRect box = BoxRect(op);
        painter.setPen(QPen(Ink, 1));
        painter.setBrush(layout.IsCarrier(op) ? CarrierFill : ModulatorFill);
        painter.drawRect(box);
        painter.drawText(box, Qt::AlignCenter, QString::number(op));
    }
}

OWaveView::OWaveView(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
}

void OWaveView::SetWaveform(int newWaveform) {
    if (newWaveform != waveform) {
        waveform = newWaveform;
        update();
    }
}

void OWaveView::paintEvent(QPaintEvent*) {
    // Eight pictures at most, one per waveform: drawn once, then copied.
    static std::map<std::tuple<int, int, int, qreal>, QPixmap> drawn;
    const qreal ratio = devicePixelRatioF();
    // The cache is shared by all views of this class. Size and pixel ratio are part of the key, so
    // a view moved to a screen of another density gets its own picture. A new key yields a null
    // pixmap, which is the sign to draw it.
    QPixmap& picture = drawn[{waveform, width(), height(), ratio}];
    if (picture.isNull()) {
        // The pixmap is sized in device pixels, while the ratio set on it lets the drawing below
        // use the widget's own coordinates: a 40 x 20 view at ratio 2 gets 80 x 40 pixels.
        picture = QPixmap(size() * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        // This painter lives only in this block, so it has finished with the pixmap before the
        // pixmap is copied to the widget.
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        const double middle = height() / 2.0, amplitude = height() / 2.0 - 2;
        painter.setPen(QPen(Faint, 1));
        painter.drawLine(QPointF(1, middle), QPointF(width() - 1, middle));
        QPainterPath path;
        const int points = width() - 2;
        for (int i = 0; i <= points; ++i) {
            // The phase runs from 0 to 1 inclusive, one step per pixel. The shape is subtracted
            // because y grows downward; a value of 1 lands 2 pixels below the top edge.
            const double y = middle - amplitude * fm::WaveShape(waveform, double(i) / points);
            if (i == 0)
                path.moveTo(1, y);
            else
                path.lineTo(1 + i, y);
        }
        painter.setPen(QPen(Curve, 1.3));
        painter.drawPath(path);
    }
    QPainter(this).drawPixmap(0, 0, picture);
}

OLevelBar::OLevelBar(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
}

void OLevelBar::SetLevel(int newLevel) {
    if (newLevel != level) {
        level = newLevel;
        update();
    }
}

void OLevelBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect frame(0, height() / 2 - 5, width() - 1, 10);
    painter.setPen(Faint);
    painter.setBrush(Qt::white);
    painter.drawRect(frame);
    // Levels outside 0 to 99 are clamped. The product comes before the integer division, which
    // would otherwise give 0 for every level below 99: with 59 pixels inside the frame, level 50
    // fills 59 * 50 / 99 = 29 and level 99 fills all 59.
    const int filled = (frame.width() - 1) * std::clamp(level, 0, 99) / 99;
    painter.fillRect(QRect(frame.left() + 1, frame.top() + 1, filled, frame.height() - 1), Curve);
}

OEnvelopeView::OEnvelopeView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(sizeHint());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);  // the cursor over a point says that it moves
}

void OEnvelopeView::SetEnvelope(const fm::display::EnvelopeTimes& newEnvelope, int newShift,
                                double newAxisSeconds) {
    envelope = newEnvelope;
    egShift = newShift;
    // The axis length is a divisor in the pixel mapping, so it is kept above zero.
    axisSeconds = std::max(0.01, newAxisSeconds);
    update();
}

// Also called during a drag, with the voice that came out of the last edit. The grabbed handle is
// kept then, so the drag goes on from the new bytes.
void OEnvelopeView::SetDragSource(DragSource newSource) {
    source = std::move(newSource);
    if (!Movable())
        grabbed.reset();  // locked meanwhile: the drag is over
    update();
}

// Handles move only as a set: one missing byte of one handle stops them all. In return, a grabbed
// handle is sure to find its bytes in the map, which the lookup with at() in mouseMoveEvent relies
// on.
bool OEnvelopeView::Movable() const {
    if (source.locked || source.op < 1 || source.op > 4)
        return false;
    for (fm::display::EnvelopeHandle handle : fm::display::EnvelopeHandles)
        for (const fm::display::HandleByte& byte : fm::display::HandleBytes(handle))
            if (source.bytes.count(byte.name) == 0)
                return false;
    return true;
}

// The plot without a narrow margin, which leaves room for the line's thickness at the edges.
QRectF OEnvelopeView::Area() const {
    return QRectF(1, 2, width() - 2, height() - 4);
}

// Maps time to x and attenuation to y, with 0 dB at the top and SilentDb at the bottom. On an axis
// of 4 s over 200 pixels, a point at 1 s lies 50 pixels from the left.
QPointF OEnvelopeView::PixelAt(fm::display::EnvelopePoint point) const {
    // The EG shift scales the level and the swing alike: the level's share of the swing is the
    // attenuation's share of the full 96 dB.
    const QRectF area = Area();
    return {area.left() + area.width() * point.seconds / axisSeconds,
            area.top() + area.height() * std::clamp(point.db / fm::display::SilentDb, 0.0, 1.0)};
}

std::optional<QPointF> OEnvelopeView::HandlePixel(fm::display::EnvelopeHandle handle) const {
    const std::optional<fm::display::EnvelopePoint> point =
        fm::display::HandlePoint(envelope, handle);
    // Points beyond the axis cannot be seen or grabbed. Written as a negated <= so that a NaN time
    // is refused too.
    if (!point || !(point->seconds <= axisSeconds))
        return std::nullopt;
    return PixelAt(*point);
}

std::optional<fm::display::EnvelopeHandle> OEnvelopeView::HandleNear(QPointF pixel) const {
    // The nearest within reach; of points on one another, the later (whose bytes part them).
    std::optional<fm::display::EnvelopeHandle> nearest;
    // Starting at the radius makes one comparison serve both as the limit of reach and as the
    // search for the nearest.
    double nearestDistance = GrabRadius;
    for (fm::display::EnvelopeHandle handle : fm::display::EnvelopeHandles) {
        if (const std::optional<QPointF> at = HandlePixel(handle)) {
            const double distance = std::hypot(at->x() - pixel.x(), at->y() - pixel.y());
            if (distance <= nearestDistance) {
                nearest = handle;
                nearestDistance = distance;
            }
        }
    }
    return nearest;
}

// A press of another button during a drag leaves the grab as it is. A press that finds no handle
// goes to the base class, so that the parent can have it.
void OEnvelopeView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && Movable())
        grabbed = HandleNear(event->position());
    if (!grabbed)
        QWidget::mousePressEvent(event);
}

// Without a grab this only sets the cursor. With one, it works out the bytes that bring the handle
// toward the pointer and asks for them; the curve itself stays unchanged until the setters are
// called.
void OEnvelopeView::mouseMoveEvent(QMouseEvent* event) {
    if (!grabbed) {
        setCursor(Movable() && HandleNear(event->position()) ? Qt::SizeAllCursor : Qt::ArrowCursor);
        QWidget::mouseMoveEvent(event);
        return;
    }
    // The pointer's time and level on the curve's axes, the level within the curve's swing;
    // a time before note-on asks for the fastest rate.
    const QRectF area = Area();
    // The inverse of PixelAt: 50 pixels into a 200 pixel area with a 4 s axis is 1 s. Time has no
    // upper limit here, so a pointer dragged past the right edge asks for more than the axis
    // shows.
    const fm::display::EnvelopePoint target{
        std::max(0.0, (event->position().x() - area.left()) / area.width() * axisSeconds),
        std::clamp((event->position().y() - area.top()) / area.height(), 0.0, 1.0) *
            fm::display::SilentDb};
    std::vector<fm::display::DragByte> bytes;
    for (const fm::display::HandleByte& byte : fm::display::HandleBytes(*grabbed))
        bytes.push_back(source.bytes.at(byte.name));
    const std::vector<std::uint8_t> values = fm::display::DragHandle(
        source.block, source.op, *grabbed, bytes, source.key, source.heldSeconds, target);
    // Values and bytes are paired by index below, so a result of any other length is taken as no
    // edit.
    if (values.size() != bytes.size())
        return;
    std::vector<OByteEdit> edits;
    bool changes = false;
    for (std::size_t b = 0; b < bytes.size(); ++b) {
        edits.push_back({bytes[b].position, values[b]});
        // All the handle's bytes go into the edit, changed or not, but it is sent only if at least
        // one differs from the voice. Otherwise pointer moves too small to reach another byte
        // value would each send an edit.
        changes = changes || source.block[bytes[b].position] != values[b];
    }
    if (changes)
        emit Edited(edits);  // the voice comes back through SetDragSource
}

void OEnvelopeView::mouseReleaseEvent(QMouseEvent* event) {
    if (grabbed && event->button() == Qt::LeftButton) {
        // Cleared before the signal, so that a slot that refreshes this view at once finds no
        // point held.
        grabbed.reset();
        emit DragEnded();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void OEnvelopeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = Area();
    painter.setPen(QPen(Faint, 1));
    painter.drawLine(area.bottomLeft(), area.bottomRight());
    const double keyOffX = area.left() + area.width() * envelope.heldSeconds / axisSeconds;
    painter.setPen(QPen(Faint, 1, Qt::DashLine));
    painter.drawLine(QPointF(keyOffX, area.top()), QPointF(keyOffX, area.bottom()));
    // The level as the operator's output follows it: the EG shift narrows the swing.
    const double swing = fm::display::SilentDb / double(1 << egShift);
    QPainterPath path;
    const int points = int(area.width());
    for (int i = 0; i <= points; ++i) {
        // One sample per pixel: with 200 points, i = 50 is a quarter of the axis, drawn 50 pixels
        // from the left.
        const double t = axisSeconds * i / points;
        const double db = envelope.LevelDbAt(t) / double(1 << egShift);
        const double y = area.top() + area.height() * std::clamp(db / swing, 0.0, 1.0);
        if (i == 0)
            path.moveTo(area.left(), y);
        else
            path.lineTo(area.left() + i, y);
    }
    painter.setPen(QPen(Curve, 1.3));
    painter.drawPath(path);

    // The points that drag: filled where they move, hollow while the envelope is locked.
    if (source.op < 1 || source.bytes.empty())
        return;
    const bool movable = Movable();
    painter.setPen(QPen(movable ? Curve : Faint, 1));
    painter.setBrush(movable ? QBrush(Qt::white) : Qt::NoBrush);
    for (fm::display::EnvelopeHandle handle : fm::display::EnvelopeHandles) {
        if (const std::optional<QPointF> at = HandlePixel(handle)) {
            // An empty `grabbed` compares unequal to every handle, so nothing is filled when no
            // drag is on. The brush is put back after the held one for the handles that follow.
            const bool held = grabbed == handle;
            if (held)
                painter.setBrush(Curve);
            painter.drawRect(QRectF(at->x() - 2, at->y() - 2, 4, 4));
            if (held)
                painter.setBrush(movable ? QBrush(Qt::white) : Qt::NoBrush);
        }
    }
}

OAuditionView::OAuditionView(QWidget* parent) : QWidget(parent) {
    // Narrower than it would like, so that two fit side by side in the panel (a recording's
    // beside the audition).
    setMinimumSize(140, sizeHint().height());
}

// A null picture is allowed and shows the "Rendering..." text. The picture is shared as const, so
// it is held here without a copy and only read.
void OAuditionView::SetPicture(std::shared_ptr<const OAuditionPicture> newPicture) {
    picture = std::move(newPicture);
    update();
}

void OAuditionView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Two equal halves with 6 pixels between them: at height 100, each is 47 high and the second
    // starts at 53.
    const QRectF wave(0, 0, width(), height() / 2.0 - 3);
    const QRectF spectrum(0, height() / 2.0 + 3, width(), height() / 2.0 - 3);
    painter.fillRect(wave, QColor(250, 250, 250));
    painter.fillRect(spectrum, QColor(250, 250, 250));
    painter.setPen(Faint);
    painter.drawRect(wave.adjusted(0, 0, -1, -1));
    painter.drawRect(spectrum.adjusted(0, 0, -1, -1));
    if (!picture) {
        painter.drawText(wave, Qt::AlignCenter, QStringLiteral("Rendering..."));
        return;
    }
    // The overview: each column from its lowest to its highest sample, scaled to the note's own
    // peak (the text below gives the level), key-off dashed.
    const int columns = int(picture->low.size());
    float peak = 0;
    // The largest magnitude on either side of zero. `high` is read with the same index, so it
    // needs at least as many columns as `low`.
    for (int c = 0; c < columns; ++c)
        peak = std::max({peak, -picture->low[std::size_t(c)], picture->high[std::size_t(c)]});
    const double middle = wave.center().y();
    // A quiet note is stretched to fill the height: at height 47 and peak 0.5, the factor is 22.5
    // / 0.5 = 45, so a sample of 0.5 reaches 22.5 pixels. The peak counts as 1 at most, because
    // samples are clamped to that range below, and silence uses 1 to avoid dividing by zero.
    const double amplitude = (wave.height() / 2 - 1) / (peak > 0 ? std::min(1.0f, peak) : 1.0f);
    painter.setPen(QPen(Curve, 1));
    for (int c = 0; c < columns; ++c) {
        const double x = wave.left() + (c + 0.5) * wave.width() / columns;
        const double low = std::clamp<double>(picture->low[std::size_t(c)], -1, 1);
        const double high = std::clamp<double>(picture->high[std::size_t(c)], -1, 1);
        painter.drawLine(QPointF(x, middle - amplitude * high),
                         QPointF(x, middle - amplitude * low));
    }
    painter.setPen(QPen(Faint, 1, Qt::DashLine));
    // Key-off as a share of the whole length: 1 s held of 4 s is a quarter of the width. `seconds`
    // has to be above zero.
    const double keyOff = wave.left() + wave.width() * picture->heldSeconds / picture->seconds;
    painter.drawLine(QPointF(keyOff, wave.top()), QPointF(keyOff, wave.bottom()));

    // The spectrum: each band's level over 0 to -120 dB, as bars from the bottom.
    const int bands = int(picture->spectrumDb.size());
    for (int c = 0; c < bands; ++c) {
        // A band at -60 dB gives half the height; at -120 dB or less it has no bar, and above 0 dB
        // it is cut at full height.
        const double level =
            std::clamp((picture->spectrumDb[std::size_t(c)] + 120.0) / 120.0, 0.0, 1.0);
        const double x0 = spectrum.left() + c * spectrum.width() / bands;
        // The right edge uses the formula of the next bar's left edge, so the bars join without
        // gaps. The minimum width of 1 below keeps bands visible when there are more of them than
        // pixels.
        const double x1 = spectrum.left() + (c + 1) * spectrum.width() / bands;
        const double top = spectrum.bottom() - level * (spectrum.height() - 2);
        painter.fillRect(QRectF(x0, top, std::max(1.0, x1 - x0), spectrum.bottom() - top), Curve);
    }
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    painter.setFont(small);
    painter.setPen(Ink);
    painter.drawText(spectrum.adjusted(3, 1, -3, -1), Qt::AlignTop | Qt::AlignLeft,
                     QStringLiteral("20 Hz"));
    painter.drawText(spectrum.adjusted(3, 1, -3, -1), Qt::AlignTop | Qt::AlignRight,
                     QStringLiteral("20 kHz"));
}

// Starts hidden and not clickable. The tooltip set here holds until the mark becomes clickable,
// when SetLocked replaces it with one for the lock state.
OLockMark::OLockMark(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
    setToolTip(QStringLiteral("Locked: evolve keeps this part"));
    QSizePolicy policy = sizePolicy();
    policy.setRetainSizeWhenHidden(true);  // the columns stay where they are
    setSizePolicy(policy);
    hide();
}

// Making the mark clickable also shows it; making it not clickable neither hides it nor changes
// its tooltip.
void OLockMark::SetClickable(bool newClickable) {
    clickable = newClickable;
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Applied again with the same state, because the tooltip depends on `clickable`, which has
    // just changed.
    SetLocked(locked);
    if (clickable)
        show();
}

// Emits no signal, so showing a voice's lock state is not mistaken for a click.
void OLockMark::SetLocked(bool newLocked) {
    locked = newLocked;
    if (clickable)
        setToolTip(QString::fromUtf8(locked ? LockedTip : UnlockedTip));
    update();
}

void OLockMark::paintEvent(QPaintEvent*) {
    // Two pictures, closed and open: drawn once, then copied.
    static std::map<std::pair<bool, qreal>, QPixmap> drawn;
    const qreal ratio = devicePixelRatioF();
    QPixmap& picture = drawn[{locked, ratio}];
    if (picture.isNull()) {
        picture = QPixmap(sizeHint() * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        // Closed: the lock's colour, the shackle down on the body. Open: faint, the shackle
        // raised and swung off its right post.
        const QColor lock = locked ? QColor(190, 110, 0) : QColor(185, 185, 185);
        painter.setPen(QPen(lock, 1.4));
        painter.setBrush(Qt::NoBrush);
        if (locked) {
            // Qt counts arc angles in sixteenths of a degree from the right, so this is the upper
            // half of the ellipse. It ends at y = 4.5, where the two posts take over down to the
            // body at y = 6.
            painter.drawArc(QRectF(1.5, 1, 6, 7), 0, 180 * 16);  // the shackle
            painter.drawLine(QPointF(1.5, 4.5), QPointF(1.5, 6));
            painter.drawLine(QPointF(7.5, 4.5), QPointF(7.5, 6));
        } else {
            painter.drawArc(QRectF(1.5, 0, 6, 6), 0, 180 * 16);
            painter.drawLine(QPointF(1.5, 3), QPointF(1.5, 6));
        }
        painter.fillRect(QRectF(0, 6, 9, 6), lock);  // the body
    }
    QPainter(this).drawPixmap(0, 0, picture);
}

// A mark that is not clickable lets the press through to the base class.
void OLockMark::mousePressEvent(QMouseEvent* event) {
    pressed = clickable && event->button() == Qt::LeftButton;
    if (!pressed)
        QWidget::mousePressEvent(event);
}

void OLockMark::mouseReleaseEvent(QMouseEvent* event) {
    // A click: pressed and let go on the mark.
    const bool click = pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed = false;
    // Asks for the opposite state but leaves `locked` alone: a click on a closed mark emits
    // Toggled(false), and the mark opens only when SetLocked(false) is called.
    if (click)
        emit Toggled(!locked);
    else
        QWidget::mouseReleaseEvent(event);
}
