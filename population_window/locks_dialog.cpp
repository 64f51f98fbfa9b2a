/*
 * Builds a dialog of check boxes from two tables, one for the parts repeated per operator and one
 * for the parts of the whole voice, and turns a VoiceLocks set into ticks and back. The
 * constructor files each box in one array under its part index, and from then on that array is the
 * only state: the ticks are set from it, CheckAll writes through it and Locks reads it. Nothing is
 * handed to the caller on OK, who has to ask for the result.
 */
#include "population_window/locks_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dialog_buttons.h"

namespace {

using namespace voice_parts;

// The rows of the operators' grid, in the order the voice's editor lists an operator's genes.
constexpr std::pair<OperatorPart, const char*> OperatorRows[] = {
    {Frequency, "Frequency"}, {Envelope, "Envelope"}, {Level, "Level"}, {Waveform, "Waveform"}};
// The parts of the whole voice, below the grid.
constexpr std::pair<std::size_t, const char*> VoiceRows[] = {{Algorithm, "Algorithm"},
                                                             {Lfo, "LFO"},
                                                             {PitchEnvelope, "Pitch envelope"},
                                                             {Transpose, "Transpose"},
                                                             {Name, "Name"}};

}  // namespace

// `locks` is read only while the dialog is built; later ticks never reach the caller's set.
OLocksDialog::OLocksDialog(QWidget* parent, const VoiceLocks& locks) : QDialog(parent) {
    setObjectName("locksDialog");
    setWindowTitle(tr(Title));

    auto* operators = new QGroupBox(tr("Operators"), this);
    auto* grid = new QGridLayout(operators);
    for (int op = 1; op <= 4; ++op) {
        auto* head = new QLabel(tr("Op%1").arg(op), operators);
        head->setAlignment(Qt::AlignCenter);
        grid->addWidget(head, 0, op);
    }
    // Row 0 holds the Op heads and column 0 the part names, so Level, third in OperatorRows, lands
    // in row 3, and its box for operator 4 in column 4.
    int row = 1;
    for (const auto& [part, text] : OperatorRows) {
        grid->addWidget(new QLabel(tr(text), operators), row, 0);
        for (int op = 1; op <= 4; ++op) {
            const std::size_t index = OperatorPartIndex(op, part);
            auto* box = new QCheckBox(operators);
            box->setObjectName(PartName(index));
            // The box has no text of its own, so a screen reader needs both headings joined, as in
            // "Op2 Envelope".
            box->setAccessibleName(tr("Op%1 %2").arg(op).arg(tr(text)));
            grid->addWidget(box, row, op, Qt::AlignCenter);
            boxes[index] = box;
        }
        ++row;
    }

    auto* voice = new QGroupBox(tr("Voice"), this);
    auto* voiceLayout = new QHBoxLayout(voice);
    for (const auto& [part, text] : VoiceRows) {
        auto* box = new QCheckBox(tr(text), voice);
        box->setObjectName(PartName(part));
        voiceLayout->addWidget(box);
        boxes[part] = box;
    }

    auto* lockAll = new QPushButton(tr("Lock &all"), this);
    lockAll->setObjectName("lockAll");
    auto* unlockAll = new QPushButton(tr("&Unlock all"), this);
    unlockAll->setObjectName("unlockAll");
    auto* allLayout = new QHBoxLayout;
    allLayout->addWidget(lockAll);
    allLayout->addWidget(unlockAll);
    allLayout->addStretch(1);

    const auto [buttons, ok, cancel] = MakeOkCancelButtons(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Locked parts keep the current voice's values in every "
                                    "voice that Evolve makes."),
                                 this));
    layout->addWidget(operators);
    layout->addWidget(voice);
    layout->addLayout(allLayout);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(lockAll, &QPushButton::clicked, this, [this] { CheckAll(true); });
    connect(unlockAll, &QPushButton::clicked, this, [this] { CheckAll(false); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Runs after both tables are laid out, since it dereferences a box for every index below
    // Count: a part added to voice_parts needs a row above, or its pointer here is still null.
    for (std::size_t part = 0; part < Count; ++part) {
        boxes[part]->setChecked(locks.test(part));
    }
    boxes[OperatorPartIndex(1, Frequency)]->setFocus();
}

// Reads the boxes as they stand, also after Cancel, so the caller must check the dialog's result
// first.
VoiceLocks OLocksDialog::Locks() const {
    VoiceLocks locks;
    for (std::size_t part = 0; part < voice_parts::Count; ++part) {
        locks.set(part, boxes[part]->isChecked());
    }
    return locks;
}

// Overwrites ticks set one by one; only Cancel drops the change.
void OLocksDialog::CheckAll(bool checked) {
    for (QCheckBox* box : boxes) {
        box->setChecked(checked);
    }
}
