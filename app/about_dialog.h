#pragma once
// The About box: the About picture (435 x 237 pixels) with three lines of text drawn on it and
// the OK button placed on the picture, its bottom-right corner at (407, 217).

#include <QDialog>
#include <QFont>
#include <QString>

class QPainter;
class QPushButton;

// Draws `text` with its top-left corner at (x, y): a white copy one pixel right and down,
// then the text in black over it, with no background. The pen stays black afterwards.
void DrawShadowText(QPainter& painter, int x, int y, const QString& text);

class OAboutDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int Width = 441;         // outer width of the window, pixels
    static constexpr int BaseHeight = 243;    // outer height less the caption, plus a border
    static constexpr int TextX = 220;         // left edge of the text lines
    static constexpr int ButtonRight = 407;   // the OK button's right edge, client pixels
    static constexpr int ButtonBottom = 217;  // its bottom edge
    static constexpr const char* PicturePath = ":/mutara/about.png";  // bitmap resource 1

    explicit OAboutDialog(QWidget* parent);

    // The three lines and their top edges.
    struct TextLine {
        int y;
        QString text;
    };
    static QList<TextLine> TextLines();
    static QFont TextFont();  // the lines' font

    void SetupWindow();  // sizes and centres the window, moves the OK button

    QPushButton* okButton;  // control 1

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QMargins FrameMargins() const;  // the window manager's frame around the inside
    QMargins appliedFrame;          // the frame the size was last set for
};
