/*
 * Shows the synthesizer's settings in controls and takes them back on OK. The constructor copies
 * the caller's settings, fills the controls from them and refills the device list whenever another
 * audio system is chosen. CmOk checks the keys before it changes anything, then moves the
 * controls' values into the copy and accepts; Cancel leaves the copy as it was given. The audio
 * system, rate and buffer lists carry their values as item data, while the device is read as text
 * because its field can be typed into.
 */
#include "app/synth_setup_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cstdlib>

#include "app/dialog_buttons.h"

namespace {

const char* const DefaultDevice = "Default output";

// Offers the given numbers with `current` selected. A current value that is not among them is
// appended, so that opening the dialog and pressing OK keeps it: with 44100, 48000 and 96000
// offered and 22050 set, 22050 becomes the entry at index 3.
QComboBox* NumberList(QWidget* parent, const char* name, std::initializer_list<unsigned> values,
                      unsigned current) {
    auto* list = new QComboBox(parent);
    list->setObjectName(name);
    for (unsigned value : values)
        list->addItem(QString::number(value), value);
    int at = list->findData(current);
    if (at < 0) {
        list->addItem(QString::number(current), current);
        at = list->count() - 1;
    }
    list->setCurrentIndex(at);
    return list;
}

}  // namespace

OSynthSetupDialog::OSynthSetupDialog(QWidget* parent, const SynthSettings& settings,
                                     const QString& status)
    : QDialog(parent), settings(settings) {
    setObjectName("synthSetupDialog");
    setWindowTitle("Synthesizer setup");

    apiList = new QComboBox(this);
    apiList->setObjectName("api");
    apiList->addItem("Default", QString());
    for (const std::string& api : AudioApiNames())
        apiList->addItem(AudioApiTitle(api), QString::fromStdString(api));
    // findData gives -1 for an audio system that is not in the list; max turns that into entry 0,
    // Default.
    apiList->setCurrentIndex(
        std::max(0, apiList->findData(QString::fromStdString(settings.audio.api))));

    deviceList = new QComboBox(this);
    deviceList->setObjectName("device");
    deviceList->setEditable(true);  // a device that is away now can still be named
    deviceList->setMinimumContentsLength(28);
    // Runs after the audio system is selected, whose devices it lists, and before the signal is
    // connected, so the list is filled once here.
    FillDevices();
    connect(apiList, &QComboBox::currentIndexChanged, this, [this] { FillDevices(); });

    rateList = NumberList(this, "sampleRate", {44100, 48000, 96000}, settings.audio.sampleRate);
    bufferList =
        NumberList(this, "bufferFrames", {64, 128, 256, 512, 1024}, settings.audio.bufferFrames);

    auditionList = new QComboBox(this);
    auditionList->setObjectName("audition");
    // The entries stand in the order of AuditionPlan::Kind, because the index is cast from and to
    // it; an entry moved here would select another kind.
    auditionList->addItems({"Off", "One note", "Chord", "Phrase"});
    auditionList->setCurrentIndex(static_cast<int>(settings.audition.kind));
    keysEdit = new QLineEdit(QString::fromStdString(KeysText(settings.audition)), this);
    keysEdit->setObjectName("keys");
    keysEdit->setToolTip("MIDI keys separated by blanks, 60 = C3; one note plays the first");
    velocityBox = new QSpinBox(this);
    velocityBox->setObjectName("velocity");
    velocityBox->setRange(1, 127);
    velocityBox->setValue(settings.audition.velocity);
    lengthBox = new QSpinBox(this);
    lengthBox->setObjectName("length");
    lengthBox->setRange(10, 10000);
    lengthBox->setSingleStep(50);
    lengthBox->setSuffix(" ms");
    lengthBox->setValue(static_cast<int>(settings.audition.seconds * 1000 + 0.5));
    evenLoudnessBox = new QCheckBox("Even audition loudness", this);
    evenLoudnessBox->setObjectName("evenLoudness");
    evenLoudnessBox->setToolTip("Plays each voice at about the same loudness here; voices sent "
                                "to an instrument are unchanged");
    evenLoudnessBox->setChecked(settings.evenLoudness);
    volumeBox = new QSpinBox(this);
    volumeBox->setObjectName("volume");
    volumeBox->setRange(0, 100);
    volumeBox->setSuffix(" %");
    volumeBox->setValue(settings.volume);

    auto* output = new QGroupBox("Audio output", this);
    auto* outputForm = new QFormLayout(output);
    outputForm->addRow("&Audio system", apiList);
    // The environment decides over the list while it names an audio system: say so, since the
    // list would otherwise show a choice that does not hold.
    if (const char* forced = std::getenv("MUTARA_AUDIO_API");
        forced != nullptr && EffectiveAudioApi("") == forced) {
        // Reached when EffectiveAudioApi, asked with an empty choice, gives back the variable's
        // own value; any other value of the variable adds no note.
        auto* note = new QLabel(QStringLiteral("MUTARA_AUDIO_API=%1 decides while it is set")
                                    .arg(QString::fromLocal8Bit(forced)),
                                this);
        note->setObjectName("apiOverride");
        outputForm->addRow(QString(), note);
    }
    outputForm->addRow("&Device", deviceList);
    outputForm->addRow("Sample &rate (Hz)", rateList);
    outputForm->addRow("&Buffer (frames)", bufferList);
    outputForm->addRow("&Volume", volumeBox);

    auto* audition = new QGroupBox("Audition of each voice", this);
    auto* auditionForm = new QFormLayout(audition);
    auditionForm->addRow("&Play", auditionList);
    auditionForm->addRow("&Keys (60 = C3)", keysEdit);
    auditionForm->addRow("V&elocity", velocityBox);
    auditionForm->addRow("&Length of a note", lengthBox);
    auditionForm->addRow(QString(), evenLoudnessBox);

    statusLine = new QLabel(status, this);
    statusLine->setObjectName("status");
    statusLine->setWordWrap(true);
    statusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);

    const auto [buttons, ok, cancel] = MakeOkCancelButtons(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(output);
    layout->addWidget(audition);
    layout->addWidget(statusLine);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(ok, &QPushButton::clicked, this, &OSynthSetupDialog::CmOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    ok->setFocus();
}

// Lists the chosen system's devices and keeps the device named so far. On the first call the list
// is empty and the name comes from the settings; later it comes from the field, so a typed name
// survives a change of audio system.
void OSynthSetupDialog::FillDevices() {
    const QString current = deviceList->count() > 0 ? deviceList->currentText()
                                                    : QString::fromStdString(settings.audio.device);
    // Clearing an editable list empties its text as well, so the name has to be read before this.
    deviceList->clear();
    deviceList->addItem(DefaultDevice, QString());
    for (const std::string& name :
         AudioOutputDevices(apiList->currentData().toString().toStdString()))
        deviceList->addItem(QString::fromStdString(name), QString::fromStdString(name));
    if (current.isEmpty() || current == DefaultDevice) {
        deviceList->setCurrentIndex(0);
    } else {
        // A device that this audio system does not list stays in the field as typed text instead
        // of falling back to the default.
        const int at = deviceList->findText(current);
        if (at >= 0)
            deviceList->setCurrentIndex(at);
        else
            deviceList->setEditText(current);
    }
}

void OSynthSetupDialog::CmOk() {
    // The keys are parsed into a copy, so a refusal leaves `settings` unchanged while the dialog
    // stays open.
    AuditionPlan plan = settings.audition;
    if (!ParseKeys(keysEdit->text().toStdString(), plan)) {
        keysEdit->setFocus();
        keysEdit->selectAll();
        statusLine->setText("Keys: one to eight MIDI keys 0-127, separated by blanks (60 = C3).");
        return;
    }
    settings.audio.api = apiList->currentData().toString().toStdString();
    // A typed name has no item data of its own, so the text decides; the label of the default
    // entry is stored as an empty name.
    const QString device = deviceList->currentText().trimmed();
    settings.audio.device = device == DefaultDevice ? std::string() : device.toStdString();
    settings.audio.sampleRate = rateList->currentData().toUInt();
    settings.audio.bufferFrames = bufferList->currentData().toUInt();
    plan.kind = static_cast<AuditionPlan::Kind>(auditionList->currentIndex());
    plan.velocity = velocityBox->value();
    plan.seconds = lengthBox->value() / 1000.0;
    settings.audition = plan;
    settings.volume = volumeBox->value();
    settings.evenLoudness = evenLoudnessBox->isChecked();
    accept();
}
