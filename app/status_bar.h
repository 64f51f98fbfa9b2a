#pragma once
// The status bar along the bottom of the main window: the message pane at its left shows the
// menu hints (QStatusBar's temporary message, which leaves the permanent panes visible), and
// three panes at its right, each 10 characters wide, show the generation of the active
// population, the age of its current individual and how many parts of the voice its breeding
// keeps locked; left of them a wider pane says how the current voice was made
// ("Child of NAME × NAME (gen N)").

#include <cstdint>

#include <QStatusBar>

#include "genetics/lineage.h"

class QLabel;

class OStatusBar : public QStatusBar {
    Q_OBJECT
public:
    static constexpr int PaneCharacters = 10;  // width of the generation and age panes
    static constexpr int FontPoints = 8;       // the panes' and hints' font size

    explicit OStatusBar(QWidget* parent);

    void ShowAge(std::int16_t age);                // "Age: %d"; a negative age empties the pane
    void ShowGeneration(std::int16_t generation);  // "Gen: %d"; a negative one empties the pane
    void ShowLocks(int locks);  // "1 lock", "%d locks"; none (0) or a negative count empties it

    // The lineage pane: "Child of NAME × NAME (gen N)", "Clone of NAME (gen N)", "Random (gen
    // N)", "Received (gen N)", "Imported (gen N)", "Edited from NAME (gen N)", "Bred toward
    // RECORDING (gen N)"; empty for an unknown one, and for nullptr.
    void ShowLineage(const Lineage* lineage);
    static QString LineageText(const Lineage& lineage);

    QString LineageText() const;                              // the lineage pane
    QString GenerationText() const;                           // pane 1
    QString AgeText() const;                                  // pane 2
    QString LocksText() const;                                // pane 3
    QString MessageText() const { return currentMessage(); }  // the hint in the message pane

private:
    QLabel* lineagePane;     // how the current voice was made
    QLabel* generationPane;  // pane 1
    QLabel* agePane;         // pane 2
    QLabel* locksPane;       // pane 3
};
