#pragma once
// The genetics setup dialog: the crossover ratio, mutation rate and transposition rate as
// percentages with two decimals (held in units of 1/10000, 10000 = 100 %), the auto-evolve
// switch and the number of dead individuals at which auto-evolve fires (1-32); below them the
// breeding options a population starts with: new voices must sound, voices kept in tune, and
// the mutation amount (1-100 %). It works on its own copies, `settings` and `options`, which
// the caller reads back after the dialog, OK or Cancel.

#include <cstdint>
#include <string>

#include <QDialog>

#include "genetics/breeding_options.h"
#include "genetics/population.h"  // GeneticsSettingsRecord

class QCheckBox;
class QLineEdit;
class QSpinBox;

// The standard text-to-real and text-to-integer readings the dialog applies, independent of
// the locale: leading blanks skipped, an optional sign, digits (for reals also a decimal point
// and an exponent); reading stops at the first character that does not fit; text without a
// number reads as 0.
double ReadReal(const std::string& text);
long ReadInteger(const std::string& text);

// A rate text in percent to 1/10000: x 100, truncated toward zero, clamped to 0-10000.
std::int16_t RateFromText(const std::string& text);
// A threshold text to a count of individuals, clamped to 1-32.
std::int16_t ThresholdFromText(const std::string& text);

class OGeneticsSetupDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int RateTextLength = 6;       // characters in the three rate edits
    static constexpr int ThresholdTextLength = 2;  // characters in the threshold edit

    OGeneticsSetupDialog(QWidget* parent, std::int16_t crossoverRatio, std::int16_t mutationRate,
                         std::int16_t transpositionRate, std::int16_t autoEvolve,
                         std::int16_t aeWhen, const BreedingOptions& options = {});

    void SetupWindow();   // shows the values of `settings`
    void CmAutoEvolve();  // enables the threshold edit exactly while the box is checked
    void CmOk();          // converts, clamps and stores the values, then closes with OK

    QLineEdit* crossoverEdit;         // control 101, percent
    QLineEdit* mutationEdit;          // control 102, percent
    QLineEdit* transpositionEdit;     // control 103, percent
    QCheckBox* autoEvolveCheck;       // control 104
    QLineEdit* aeWhenEdit;            // control 105, individuals
    QCheckBox* audibleVoicesCheck;    // control 106, "New voices must sound"
    QCheckBox* inTuneCheck;           // control 107, "Keep voices in tune"
    QSpinBox* mutationAmountSpin;     // control 108, percent, 1-100
    GeneticsSettingsRecord settings;  // the working copy
    BreedingOptions options;          // the working copy of the three breeding options
};
