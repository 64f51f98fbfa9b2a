#pragma once
// The Locks dialog: which parts of the voice every voice that Evolve makes keeps from the
// current voice. Its check boxes sit in the voice's own layout:
//
//                Op1  Op2  Op3  Op4
//   Frequency    [ ]  [ ]  [ ]  [ ]
//   Envelope     [ ]  [ ]  [ ]  [ ]
//   Level        [ ]  [ ]  [ ]  [ ]
//   Waveform     [ ]  [ ]  [ ]  [ ]
//   [ ] Algorithm  [ ] LFO  [ ] Pitch envelope  [ ] Transpose  [ ] Name
//   [Lock all] [Unlock all]
//                 [OK] [Cancel]
//
// Each box is named after its part (voice_parts::PartName: "op2.envelope", "lfo"). It works on
// the boxes only; the caller reads Locks() after OK.

#include <QDialog>
#include <array>

#include "genetics/breeding_options.h"

class QCheckBox;

class OLocksDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* Title = "Locks";

    // Opens with the parts of `locks` checked.
    OLocksDialog(QWidget* parent, const VoiceLocks& locks);

    VoiceLocks Locks() const;     // the parts checked now
    void CheckAll(bool checked);  // Lock all (true), Unlock all (false)
    QCheckBox* Box(std::size_t part) const { return boxes[part]; }

private:
    std::array<QCheckBox*, voice_parts::Count> boxes{};  // by part
};
