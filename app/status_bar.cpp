/*
 * Builds the status bar's permanent panes and turns plain values into the text they show. The
 * constructor creates the four labels once; after that the Show methods replace their text, and an
 * empty string stands for nothing to show. The lineage pane is hidden while it has no text,
 * whereas the generation, age and locks panes keep their fixed width and stay in place. The text
 * getters read the labels themselves, so they give what is displayed and no second copy has to be
 * kept in step.
 */
#include "app/status_bar.h"

#include <QLabel>

namespace {

QLabel* MakePane(QWidget* parent, const QFont& font) {
    auto* pane = new QLabel(parent);
    pane->setFont(font);
    pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);  // recessed border
    pane->setAlignment(Qt::AlignCenter);
    // The width comes from the pane's own font and frame, so both have to be set before this: ten
    // average characters, the frame and label margin on both sides, and 4 pixels more.
    const int margins = 2 * (pane->frameWidth() + pane->margin()) + 4;
    pane->setFixedWidth(pane->fontMetrics().averageCharWidth() * OStatusBar::PaneCharacters +
                        margins);
    return pane;
}

}  // namespace

OStatusBar::OStatusBar(QWidget* parent) : QStatusBar(parent) {
    setObjectName("statusBar");
    QFont gadgetFont = font();
    gadgetFont.setPointSize(FontPoints);
    setFont(gadgetFont);
    // Permanent widgets stay visible while a hint occupies the message pane.
    lineagePane = new QLabel(this);
    lineagePane->setObjectName("lineagePane");
    lineagePane->setFont(gadgetFont);
    lineagePane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    addPermanentWidget(lineagePane);
    lineagePane->hide();
    generationPane = MakePane(this, gadgetFont);
    generationPane->setObjectName("generationPane");
    agePane = MakePane(this, gadgetFont);
    agePane->setObjectName("agePane");
    locksPane = MakePane(this, gadgetFont);
    locksPane->setObjectName("locksPane");
    addPermanentWidget(generationPane);
    addPermanentWidget(agePane);
    addPermanentWidget(locksPane);
}

void OStatusBar::ShowAge(std::int16_t age) {
    agePane->setText(age < 0 ? QString() : QString::asprintf("Age: %d", age));
}

void OStatusBar::ShowGeneration(std::int16_t generation) {
    generationPane->setText(generation < 0 ? QString() : QString::asprintf("Gen: %d", generation));
}

void OStatusBar::ShowLocks(int locks) {
    locksPane->setText(locks <= 0   ? QString()
                       : locks == 1 ? QStringLiteral("1 lock")
                                    : QStringLiteral("%1 locks").arg(locks));
}

QString OStatusBar::LineageText(const Lineage& lineage) {
    auto name = [](const VoiceParent& parent) {
        return parent.name.empty() ? QStringLiteral("unnamed")
                                   : QString::fromLatin1(parent.name.c_str());
    };
    const QString gen = QString::number(lineage.generation);
    switch (lineage.origin) {
    case VoiceOrigin::Unknown:
        return {};
    case VoiceOrigin::Random:
        return QStringLiteral("Random (gen %1)").arg(gen);
    case VoiceOrigin::Clone:
        // The arg with several strings fills its places in one pass, so a name that itself
        // contains %2 is shown as it stands; chained calls would replace it.
        return QStringLiteral("Clone of %1 (gen %2)").arg(name(lineage.a), gen);
    case VoiceOrigin::Crossover:
        return QStringLiteral("Child of %1 \u00D7 %2 (gen %3)")
            .arg(name(lineage.a), name(lineage.b), gen);
    case VoiceOrigin::Receive:
        return QStringLiteral("Received (gen %1)").arg(gen);
    case VoiceOrigin::Import:
        return QStringLiteral("Imported (gen %1)").arg(gen);
    case VoiceOrigin::Edit:
        return QStringLiteral("Edited from %1 (gen %2)").arg(name(lineage.a), gen);
    case VoiceOrigin::Match:
        return QStringLiteral("Bred toward %1 (gen %2)").arg(name(lineage.a), gen);
    }
    // A value that matches none of the cases ends here with an empty text, which hides the pane as
    // Unknown does.
    return {};
}

void OStatusBar::ShowLineage(const Lineage* lineage) {
    const QString text = lineage != nullptr ? LineageText(*lineage) : QString();
    lineagePane->setText(text);
    lineagePane->setVisible(!text.isEmpty());
}

QString OStatusBar::LineageText() const {
    return lineagePane->text();
}

QString OStatusBar::GenerationText() const {
    return generationPane->text();
}
QString OStatusBar::AgeText() const {
    return agePane->text();
}
QString OStatusBar::LocksText() const {
    return locksPane->text();
}
