#include "app/about_dialog.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#ifndef MUTARA_VERSION
#define MUTARA_VERSION "0.0"
#endif

void DrawShadowText(QPainter& painter, int x, int y, const QString& text) {
    const int baseline = y + painter.fontMetrics().ascent();  // (x, y) is the text's top-left
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setPen(QColor(255, 255, 255));
    painter.drawText(x + 1, baseline + 1, text);
    painter.setPen(QColor(0, 0, 0));
    painter.drawText(x, baseline, text);
}

QList<OAboutDialog::TextLine> OAboutDialog::TextLines() {
    return {
        {61, QStringLiteral("Mutara " MUTARA_VERSION)},
        {75, QStringLiteral("Breeds FM voices by evolution")},
        {89, QStringLiteral("Free software under the MIT licence")},
    };
}

QFont OAboutDialog::TextFont() {
    QFont font("Sans Serif");
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);  // a 13-pixel character cell, like the old 8-point font
    font.setWeight(QFont::Normal);
    font.setStyleStrategy(QFont::NoAntialias);  // crisp, as the old bitmap font
    return font;
}

OAboutDialog::OAboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("aboutDialog");
    setWindowTitle("About Mutara");
    okButton = new QPushButton("OK", this);
    okButton->setObjectName("1");
    okButton->setDefault(true);
    // 50 x 14 dialog units of the old 8-point font.
    okButton->resize(qMax(75, okButton->sizeHint().width()),
                     qMax(23, okButton->sizeHint().height()));
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    SetupWindow();
}

void OAboutDialog::SetupWindow() {
    // The outer window is 441 pixels wide and 243 + caption - border high. What the window
    // manager's frame takes (nothing on a display without one) is left to the inside.
    const QMargins frame = FrameMargins();
    appliedFrame = frame;
    const int caption = frame.top() - frame.bottom();
    const int border = 1;
    const int outerHeight = BaseHeight + caption - border;
    setFixedSize(Width - frame.left() - frame.right(), outerHeight - frame.top() - frame.bottom());
    if (const QScreen* screen =
            parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.left() + (area.width() - Width) / 2,
             area.top() + (area.height() - outerHeight) / 2);
    }
    okButton->move(ButtonRight - okButton->width(), ButtonBottom - okButton->height());
}

QMargins OAboutDialog::FrameMargins() const {
    return {geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
            frameGeometry().right() - geometry().right(),
            frameGeometry().bottom() - geometry().bottom()};
}

// The window manager's frame becomes known after the window is shown, at the latest with the
// first move or resize it causes: the outer size is then set again.
void OAboutDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    SetupWindow();
}

void OAboutDialog::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    if (isVisible() && FrameMargins() != appliedFrame)
        SetupWindow();
}

void OAboutDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (isVisible() && FrameMargins() != appliedFrame)
        SetupWindow();
}

void OAboutDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, QPixmap(PicturePath));
    painter.setFont(TextFont());
    for (const TextLine& line : TextLines())
        DrawShadowText(painter, TextX, line.y, line.text);
}
