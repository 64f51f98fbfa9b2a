/*
 * Shows genetics settings as editable text, check boxes and a spin box, and turns what the user
 * leaves there back into bounded integers. The constructor copies the caller's values into
 * `settings` and `options`, builds and connects the controls, then has SetupWindow fill them from
 * those copies. The copies change again only in CmOk, so Cancel leaves them as they were given.
 * The edits hold free text: RateFromText and ThresholdFromText cut it to length, parse it with
 * ReadReal or ReadInteger and clamp the result, so bad input gives a value in range rather than an
 * error message.
 */
#include "app/genetics_setup_dialog.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QValidator>

#include "app/dialog_buttons.h"

namespace {

// Returns the index of the first character from `i` on that is not a blank, or the text's size
// when there is none. The cast matters because isspace is undefined for negative values, which a
// plain char can hold for the bytes of a non-ASCII character.
std::size_t SkipBlanks(const std::string& text, std::size_t i) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    return i;
}

// Returns `i` itself when no digit stands there; ReadReal compares the two indexes to learn
// whether it has seen a digit.
std::size_t SkipDigits(const std::string& text, std::size_t i) {
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i;
    return i;
}

// The value counts hundredths of a percent, so 1250 is shown as 12.50. Dividing by 100.0 rather
// than 100 keeps the decimals.
QString RateText(std::int16_t value) {
    return QString::asprintf("%3.2f", value / 100.0);
}

// Limits what the user can type or paste to `limit` characters. Unlike QLineEdit's maximum
// length it leaves alone a longer text that the dialog sets itself (-327.68 has seven), which
// is shown in full; on OK only the first `limit` characters are read.
class TypingLimit : public QValidator {
public:
    TypingLimit(int limit, QObject* parent) : QValidator(parent), limit(limit) {}
    // Never answers Intermediate: a text is either short enough or refused. Letters pass too, as
    // the parsing on OK copes with them.
    State validate(QString& input, int&) const override {
        return input.size() > limit ? Invalid : Acceptable;
    }

private:
    int limit;
};

// The id becomes the object name, by which the control can be found. The validator is a child of
// the edit and goes with it. The width is measured from the longest text a 16-bit rate can give,
// plus 14 pixels.
QLineEdit* MakeEdit(QWidget* parent, const char* id, int limit) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(id);
    edit->setValidator(new TypingLimit(limit, edit));
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance("-327.68") + 14);
    return edit;
}

}  // namespace

// Walks over the text to find where the number ends, then converts just that stretch. For "
// -1.5e1x" the stretch is "1.5e1" and the result is -15.
double ReadReal(const std::string& text) {
    std::size_t i = SkipBlanks(text, 0);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const std::size_t start = i;
    i = SkipDigits(text, i);
    bool digits = i > start;
    if (i < text.size() && text[i] == '.') {
        const std::size_t fraction = i + 1;
        const std::size_t end = SkipDigits(text, fraction);
        // One digit on either side of the point is enough: "5." and ".5" are numbers, a lone "."
        // is not and reads as 0.
        digits = digits || end > fraction;
        if (digits)
            i = end;
    }
    if (!digits)
        return 0.0;
    // `i` moves past the exponent only when it is complete, so "5e" and "5e+" both read as 5.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t exponent = i + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
            ++exponent;
        const std::size_t end = SkipDigits(text, exponent);
        if (end > exponent)
            i = end;  // an exponent only counts with a digit
    }
    double value = 0.0;
    // The stretch starts after the sign because from_chars accepts no leading plus; the minus is
    // put back on return. from_chars also ignores the locale, so the decimal separator is a point
    // everywhere.
    auto [rest, error] = std::from_chars(text.data() + start, text.data() + i, value);
    if (error == std::errc::result_out_of_range)
        value = HUGE_VAL;  // too large for a double (a tiny one has already read as 0)
    (void)rest;
    return negative ? -value : value;
}

long ReadInteger(const std::string& text) {
    std::size_t i = SkipBlanks(text, 0);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        if (value < 1000000)
            value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

std::int16_t RateFromText(const std::string& text) {
    // The cut comes before the parsing, so a longer text set by the dialog counts only with its
    // first six characters. An empty text is allowed here and ends as 0.
    const double percent = ReadReal(text.substr(0, OGeneticsSetupDialog::RateTextLength));
    const double rate = percent * 100.0;
    // Clamped before the truncation, so that no value is out of the integer's range.
    if (!(rate > 0.0))
        return 0;
    if (rate >= 10000.0)
        return 10000;
    // The clamps above leave a value between 0 and 10000, which fits 16 bits. For example,
    // "12.345" gives 1234.5 and is stored as 1234.
    return static_cast<std::int16_t>(std::trunc(rate));
}

std::int16_t ThresholdFromText(const std::string& text) {
    const long count = ReadInteger(text.substr(0, OGeneticsSetupDialog::ThresholdTextLength));
    // Empty text, "0" and "-5" all become 1, and "99" becomes 32. Clamping while the count is
    // still a long keeps the narrowing cast within range.
    return static_cast<std::int16_t>(count < 1 ? 1 : count > 32 ? 32 : count);
}

OGeneticsSetupDialog::OGeneticsSetupDialog(QWidget* parent, std::int16_t crossoverRatio,
                                           std::int16_t mutationRate,
                                           std::int16_t transpositionRate, std::int16_t autoEvolve,
                                           std::int16_t aeWhen, const BreedingOptions& options)
    : QDialog(parent), settings{crossoverRatio, mutationRate, transpositionRate, autoEvolve,
                                aeWhen},
      options(options) {
    setObjectName("geneticsSetupDialog");
    setWindowTitle("Genetics Setup");

    // The controls start as children of the dialog; adding them to a frame's layout below makes
    // that frame their parent. The member pointers stay valid, as the frames belong to the dialog
    // too.
    crossoverEdit = MakeEdit(this, "101", RateTextLength);
    mutationEdit = MakeEdit(this, "102", RateTextLength);
    transpositionEdit = MakeEdit(this, "103", RateTextLength);
    autoEvolveCheck = new QCheckBox("Auto Evolve   when", this);
    autoEvolveCheck->setObjectName("104");
    aeWhenEdit = MakeEdit(this, "105", ThresholdTextLength);

    // The three rates in one frame: labels left, edits right, each followed by its unit.
    auto* rates = new QGroupBox(this);
    auto* ratesLayout = new QGridLayout(rates);
    const std::pair<const char*, QLineEdit*> rows[] = {{"Crossover ratio", crossoverEdit},
                                                       {"Mutation rate", mutationEdit},
                                                       {"Transposition rate", transpositionEdit}};
    for (int row = 0; row < 3; ++row) {
        ratesLayout->addWidget(new QLabel(rows[row].first, rates), row, 0);
        ratesLayout->addWidget(rows[row].second, row, 1);
        ratesLayout->addWidget(new QLabel("%", rates), row, 2);
    }
    ratesLayout->setColumnStretch(0, 1);

    // The auto-evolve line: the box's text reads on through the threshold edit to what it
    // counts, so that it says "Auto Evolve when 8 voices are dead".
    auto* autoEvolveFrame = new QGroupBox(this);
    auto* autoEvolveLayout = new QGridLayout(autoEvolveFrame);
    autoEvolveLayout->addWidget(autoEvolveCheck, 0, 0);
    autoEvolveLayout->addWidget(aeWhenEdit, 0, 1);
    autoEvolveLayout->addWidget(new QLabel("voices are dead", autoEvolveFrame), 0, 2);
    autoEvolveLayout->setColumnStretch(0, 1);

    // The breeding options, below the rates and the auto-evolve line.
    audibleVoicesCheck = new QCheckBox("New voices must sound", this);
    audibleVoicesCheck->setObjectName("106");
    audibleVoicesCheck->setToolTip("Every voice that Evolve makes is heard at the audition note "
                                   "and made again while it gives no usable sound.");
    inTuneCheck = new QCheckBox("Keep voices in tune", this);
    inTuneCheck->setObjectName("107");
    inTuneCheck->setToolTip("Carriers on harmonic ratios, transpose and pitch envelope neutral, "
                            "little vibrato.");
    mutationAmountSpin = new QSpinBox(this);
    mutationAmountSpin->setObjectName("108");
    // The range is set before SetupWindow gives the box its value, since the box clamps to the
    // range in force at that moment.
    mutationAmountSpin->setRange(1, 100);
    const QString amountTip = "How far a mutated gene moves, as a share of its range; 100 % "
                              "draws it anew over its whole range.";
    mutationAmountSpin->setToolTip(amountTip);
    auto* breedingFrame = new QGroupBox(this);
    auto* breedingLayout = new QGridLayout(breedingFrame);
    breedingLayout->addWidget(audibleVoicesCheck, 0, 0, 1, 3);
    breedingLayout->addWidget(inTuneCheck, 1, 0, 1, 3);
    auto* amountLabel = new QLabel("Mutation amount", breedingFrame);
    amountLabel->setToolTip(amountTip);
    amountLabel->setBuddy(mutationAmountSpin);
    breedingLayout->addWidget(amountLabel, 2, 0);
    breedingLayout->addWidget(mutationAmountSpin, 2, 1);
    breedingLayout->addWidget(new QLabel("%", breedingFrame), 2, 2);
    breedingLayout->setColumnStretch(0, 1);

    const auto [buttons, ok, cancel] = MakeOkCancelButtons(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rates);
    layout->addWidget(autoEvolveFrame);
    layout->addWidget(breedingFrame);
    layout->addWidget(buttons);
    // Ties the dialog to the size its contents ask for, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Each call puts the second control right after the first, so the calls must run in the order
    // of the chain. A new control has to be linked in between its two neighbours.
    setTabOrder(crossoverEdit, mutationEdit);
    setTabOrder(mutationEdit, transpositionEdit);
    setTabOrder(transpositionEdit, autoEvolveCheck);
    setTabOrder(autoEvolveCheck, aeWhenEdit);
    setTabOrder(aeWhenEdit, audibleVoicesCheck);
    setTabOrder(audibleVoicesCheck, inTuneCheck);
    setTabOrder(inTuneCheck, mutationAmountSpin);
    setTabOrder(mutationAmountSpin, ok);
    setTabOrder(ok, cancel);

    connect(ok, &QPushButton::clicked, this, &OGeneticsSetupDialog::CmOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The clicked signal comes from the user's action, not from setChecked, so code that sets the
    // box must call CmAutoEvolve itself.
    connect(autoEvolveCheck, &QCheckBox::clicked, this, &OGeneticsSetupDialog::CmAutoEvolve);

    // Needs every control to exist already, as it writes to each of them.
    SetupWindow();
    crossoverEdit->setFocus();
}

void OGeneticsSetupDialog::SetupWindow() {
    crossoverEdit->setText(RateText(settings.CrossoverRatio));
    mutationEdit->setText(RateText(settings.MutationRate));
    transpositionEdit->setText(RateText(settings.TranspositionRate));
    autoEvolveCheck->setChecked(settings.AutoEvolve != 0);  // any non-zero value means on
    // Brings the threshold edit in line with the box just set, because setChecked does not emit
    // clicked.
    CmAutoEvolve();
    aeWhenEdit->setText(QString::asprintf("%d", settings.AEWhen));
    audibleVoicesCheck->setChecked(options.audibleVoices);
    inTuneCheck->setChecked(options.inTune);
    mutationAmountSpin->setValue(options.mutationAmount);  // clamped to 1-100 by the box
}

void OGeneticsSetupDialog::CmAutoEvolve() {
    aeWhenEdit->setEnabled(autoEvolveCheck->isChecked());
}

// Takes over the controls' values whatever they hold; there is no path that refuses the input and
// keeps the dialog open. The copies are complete before accept ends the dialog, so the caller
// finds the new values when it returns.
void OGeneticsSetupDialog::CmOk() {
    settings.CrossoverRatio = RateFromText(crossoverEdit->text().toStdString());
    settings.MutationRate = RateFromText(mutationEdit->text().toStdString());
    settings.TranspositionRate = RateFromText(transpositionEdit->text().toStdString());
    // Any non-zero switch value passed in comes back as 1 when the box is still checked.
    settings.AutoEvolve = autoEvolveCheck->isChecked() ? 1 : 0;
    settings.AEWhen = ThresholdFromText(aeWhenEdit->text().toStdString());  // also when disabled
    options.audibleVoices = audibleVoicesCheck->isChecked();
    options.inTune = inTuneCheck->isChecked();
    mutationAmountSpin->interpretText();  // a value still being typed counts
    options.mutationAmount = mutationAmountSpin->value();
    accept();
}
