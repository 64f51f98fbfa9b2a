#pragma once
// The small pictures of the voice panel, each drawn from what fm/voice_display.h works out:
//
//   OAlgorithmDiagram  the four operator boxes where the algorithm's layout places them, a line
//                      from each modulator to what it modulates, op4's feedback loop, and the
//                      carriers joined on the output line at the bottom
//   OWaveView          one cycle of an operator waveform W1-W8
//   OLevelBar          an output level 0-99 as a bar
//   OEnvelopeView      an envelope's level (dB, 0 at the top, -96 at the bottom) over a time
//                      axis in seconds common to the four operators, key-off marked; its
//                      points (fm::display::EnvelopeHandle) dragged change their bytes
//   OAuditionView      the rendered note's waveform overview above its spectrum
//   OLockMark          a small padlock beside a part that evolve keeps: shown only then, or,
//                      for a mark that locks and unlocks its part with a click, shown open
//                      while the part is free

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QRect>
#include <QWidget>

#include "fm/voice_display.h"
#include "voice_panel/audition_renderer.h"
#include "voice_panel/shown_voice.h"

class OAlgorithmDiagram : public QWidget {
public:
    explicit OAlgorithmDiagram(QWidget* parent = nullptr);
    void SetAlgorithm(int algorithm, int feedback);  // 0-7, feedback 0-7
    int Algorithm() const { return algorithm; }
    QRect BoxRect(int op) const;  // where operator 1-4's box is drawn, pixels
    QSize sizeHint() const override { return {220, 140}; }

    static constexpr int BoxWidth = 30, BoxHeight = 18;  // pixels

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int algorithm = 0;
    int feedback = 0;
};

class OWaveView : public QWidget {
public:
    explicit OWaveView(QWidget* parent = nullptr);
    void SetWaveform(int waveform);  // 0-7 = W1-W8
    QSize sizeHint() const override { return {36, 22}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int waveform = 0;
};

class OLevelBar : public QWidget {
public:
    explicit OLevelBar(QWidget* parent = nullptr);
    void SetLevel(int level);  // 0-99
    int Level() const { return level; }
    QSize sizeHint() const override { return {48, 22}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int level = 0;
};

class OEnvelopeView : public QWidget {
    Q_OBJECT
public:
    explicit OEnvelopeView(QWidget* parent = nullptr);
    // The envelope, its EG shift (0-3) and the seconds the axis spans.
    void SetEnvelope(const fm::display::EnvelopeTimes& envelope, int egShift, double axisSeconds);
    const fm::display::EnvelopeTimes& Envelope() const { return envelope; }
    double AxisSeconds() const { return axisSeconds; }
    QSize sizeHint() const override { return {120, 32}; }

    // What dragging the curve's points needs: the voice and the operator the envelope is of,
    // the note it is drawn for, and the bytes the points stand for by their names ("AR",
    // "D1L": fm::display::HandleBytes), with their ranges. Without the bytes (a voice that
    // takes no edits) or while the envelope is locked, the points do not move.
    struct DragSource {
        std::vector<std::uint8_t> block;
        int op = 0;  // 1-4
        int key = 60;
        double heldSeconds = 0;
        std::map<std::string, fm::display::DragByte> bytes;
        bool locked = false;
    };
    void SetDragSource(DragSource source);
    const DragSource& Source() const { return source; }
    // Where a point is drawn, pixels; nullopt for one not there or off the axis.
    std::optional<QPointF> HandlePixel(fm::display::EnvelopeHandle handle) const;
    // The pixel of a time and level on this curve.
    QPointF PixelAt(fm::display::EnvelopePoint point) const;
    bool Movable() const;  // the points move when dragged
    bool Dragging() const { return grabbed.has_value(); }

    static constexpr double GrabRadius = 6;  // pixels round a point that grab it

signals:
    // The dragged point's bytes to these values; said when they change during a drag.
    void Edited(const std::vector<OByteEdit>& edits);
    void DragEnded();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRectF Area() const;  // where the curve is drawn
    std::optional<fm::display::EnvelopeHandle> HandleNear(QPointF pixel) const;

    fm::display::EnvelopeTimes envelope{};
    int egShift = 0;
    double axisSeconds = 1;
    DragSource source;
    std::optional<fm::display::EnvelopeHandle> grabbed;  // the point being dragged
};

class OLockMark : public QWidget {
    Q_OBJECT
public:
    explicit OLockMark(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {9, 12}; }

    // A mark that the user clicks to lock or unlock its part: always shown, open while the part
    // is free. Without (the default) the mark only says that the part is locked.
    void SetClickable(bool clickable);
    bool Clickable() const { return clickable; }
    void SetLocked(bool locked);  // drawn closed or open; the click asks for the other state
    bool Locked() const { return locked; }

    static constexpr const char* LockedTip = "Locked: evolve keeps this part. Click to unlock.";
    static constexpr const char* UnlockedTip =
        "Click to lock: evolve keeps this part of the current voice.";

signals:
    void Toggled(bool locked);  // a click asks for the part locked (true) or free

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool clickable = false;
    bool locked = true;
    bool pressed = false;  // the left button went down on the mark
};

class OAuditionView : public QWidget {
public:
    explicit OAuditionView(QWidget* parent = nullptr);
    // The picture to show; nullptr while it is being made.
    void SetPicture(std::shared_ptr<const OAuditionPicture> picture);
    const OAuditionPicture* Picture() const { return picture.get(); }
    QSize sizeHint() const override { return {220, 120}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::shared_ptr<const OAuditionPicture> picture;
};
