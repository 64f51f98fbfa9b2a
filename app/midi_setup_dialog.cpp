#include "app/midi_setup_dialog.h"

#include <utility>

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/dialog_buttons.h"
#include "platform/builtin/builtin_midi_device.h"
#include "platform/midi_devices.h"

namespace {

// The item data of the selected entry: the device number, sign-extended; -1 without one.
std::int16_t SelectedDevice(const QComboBox* list) {
    if (list->currentIndex() < 0)
        return NoDevice;
    return static_cast<std::int16_t>(list->currentData().toInt());
}

// Entry 0 when nothing is selected yet; the chosen number follows the selection.
void SelectFirstIfNone(QComboBox* list, std::int16_t* device) {
    if (list->currentIndex() >= 0)
        return;
    if (list->count() > 0)
        list->setCurrentIndex(0);
    *device = SelectedDevice(list);
}

// When no device is chosen yet, the built-in synthesizer is the choice offered: it is there on
// every machine and needs nothing connected.
void PreselectBuiltin(QComboBox* list, std::int16_t builtin, std::int16_t* device) {
    if (*device != NoDevice || builtin == NoDevice)
        return;
    const int entry = list->findData(int{builtin});
    if (entry < 0)
        return;
    list->setCurrentIndex(entry);
    *device = builtin;
}

// A chosen port that is not listed now: an entry of its own, selected, so that OK keeps the
// choice rather than taking whatever else stands in the list. False without one.
bool SelectAwayPort(QComboBox* list, const std::string& name) {
    if (name.empty())
        return false;
    list->addItem(QString(OMidiSetupDialog::NotConnectedText).arg(QString::fromStdString(name)),
                  int{NoDevice});
    list->setCurrentIndex(list->count() - 1);
    return true;
}

}  // namespace

OMidiSetupDialog::OMidiSetupDialog(QWidget* parent, std::int16_t inputDevice,
                                   std::int16_t outputDevice, std::int16_t deviceNumber,
                                   std::string awayInput, std::string awayOutput)
    : QDialog(parent), inputDevice(inputDevice), outputDevice(outputDevice),
      deviceNumber(deviceNumber >= 1 && deviceNumber <= 16 ? deviceNumber : 1),
      awayInput(std::move(awayInput)), awayOutput(std::move(awayOutput)) {
    setObjectName("midiSetupDialog");
    setWindowTitle("Midi setup");

    inputList = new QComboBox(this);
    inputList->setObjectName("103");
    outputList = new QComboBox(this);
    outputList->setObjectName("102");
    for (QComboBox* list : {inputList, outputList}) {
        list->setMinimumContentsLength(24);
        list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        list->setMaxVisibleItems(8);  // with a scroll bar beyond that
    }

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Input device", this), 0, 0);
    grid->addWidget(inputList, 0, 1);
    grid->addWidget(new QLabel("Output device", this), 1, 0);
    grid->addWidget(outputList, 1, 1);
    // The instrument answers system-exclusive messages of its own device number only.
    deviceNumberBox = new QSpinBox(this);
    deviceNumberBox->setObjectName("deviceNumber");
    deviceNumberBox->setRange(1, 16);
    deviceNumberBox->setValue(this->deviceNumber);
    auto* deviceLabel = new QLabel("&Device number", this);
    deviceLabel->setBuddy(deviceNumberBox);
    grid->addWidget(deviceLabel, 2, 0);
    grid->addWidget(deviceNumberBox, 2, 1, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);

    const auto [buttons, ok, cancel] = MakeOkCancelButtons(this);

    // A line of its own when there is no MIDI system at all: both lists then hold only "None".
    noMidiSystem = new QLabel(NoMidiSystemText, this);
    noMidiSystem->setObjectName("noMidiSystem");
    noMidiSystem->setWordWrap(true);
    noMidiSystem->setTextInteractionFlags(Qt::TextSelectableByMouse);  // commands to copy

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(noMidiSystem);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(ok, cancel);
    setTabOrder(cancel, inputList);
    setTabOrder(inputList, outputList);
    setTabOrder(outputList, deviceNumberBox);

    connect(ok, &QPushButton::clicked, this, &OMidiSetupDialog::CmOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    SetupWindow();
    ok->setFocus();
}

void OMidiSetupDialog::SetupWindow() {
    inputList->clear();
    outputList->clear();
    noMidiSystem->setVisible(!MidiSystemReachable());

    const unsigned inputs = midiInGetNumDevs();
    if (inputs == 0)
        inputList->addItem("None", int{NoDevice});
    for (unsigned i = 0; i < inputs; ++i) {
        MIDIINCAPS caps{};
        if (midiInGetDevCaps(i, &caps, sizeof caps) != MMSYSERR_NOERROR)
            continue;
        inputList->addItem(QString::fromUtf8(caps.szPname), static_cast<int>(i));
        if (static_cast<int>(i) == inputDevice)
            inputList->setCurrentIndex(inputList->count() - 1);
    }
    if (inputList->currentData().toInt() != inputDevice)
        inputList->setCurrentIndex(-1);
    if (!SelectAwayPort(inputList, awayInput)) {
        PreselectBuiltin(inputList, BuiltinMidiInDevice(), &inputDevice);
        SelectFirstIfNone(inputList, &inputDevice);
    }

    const unsigned outputs = midiOutGetNumDevs();
    if (outputs == 0)
        outputList->addItem("None", int{NoDevice});
    for (unsigned i = 0; i < outputs; ++i) {
        MIDIOUTCAPS caps{};
        if (midiOutGetDevCaps(i, &caps, sizeof caps) != MMSYSERR_NOERROR)
            continue;
        // Ports and the mapper only; internal synthesizers are not offered.
        if (caps.wTechnology != MOD_MIDIPORT && caps.wTechnology != MOD_MAPPER)
            continue;
        outputList->addItem(QString::fromUtf8(caps.szPname), static_cast<int>(i));
        if (static_cast<int>(i) == outputDevice)
            outputList->setCurrentIndex(outputList->count() - 1);
    }
    if (outputList->currentData().toInt() != outputDevice)
        outputList->setCurrentIndex(-1);
    if (!SelectAwayPort(outputList, awayOutput)) {
        PreselectBuiltin(outputList, BuiltinMidiOutDevice(), &outputDevice);
        SelectFirstIfNone(outputList, &outputDevice);
    }
}

void OMidiSetupDialog::CmOk() {
    inputDevice = SelectedDevice(inputList);
    outputDevice = SelectedDevice(outputList);
    deviceNumber = static_cast<std::int16_t>(deviceNumberBox->value());
    accept();
}
