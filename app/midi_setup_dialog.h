#pragma once
// The MIDI setup dialog: one list of the input devices and one of the output devices that the
// platform reports, each entry carrying its device number as item data (-1 for "None"), and
// the instrument's system-exclusive device number 1-16. It works on its own three numbers,
// which the caller reads back after the dialog, OK or Cancel.

#include <cstdint>

#include <QDialog>

class QComboBox;
class QLabel;
class QSpinBox;

class OMidiSetupDialog : public QDialog {
    Q_OBJECT
public:
    // inputDevice, outputDevice: the ports' current device numbers, or NoDevice.
    // deviceNumber: the system-exclusive device number, 1-16.
    // awayInput, awayOutput: the names of chosen ports that are not listed now, or empty.
    OMidiSetupDialog(QWidget* parent, std::int16_t inputDevice, std::int16_t outputDevice,
                     std::int16_t deviceNumber = 1, std::string awayInput = {},
                     std::string awayOutput = {});

    // Fills both lists and selects the current devices, or the entry of a chosen port that is
    // away, or entry 0 (whose number then becomes the chosen one) when the current device is
    // not listed. The built-in synthesizer is preselected only when nothing is chosen.
    void SetupWindow();
    // Takes the selected entries' numbers (-1 for a list without a selection), closes with OK.
    void CmOk();

    // Shown beneath the lists when no MIDI system can be reached at all.
    static constexpr const char* NoMidiSystemText =
        "No MIDI system found: neither the ALSA sequencer nor a JACK server is running. Load "
        "the ALSA sequencer (sudo modprobe snd-seq) or start a JACK server (for example "
        "jackd -d alsa, or with qjackctl), then open this dialog again.";
    // The entry of a chosen port that is away.
    static constexpr const char* NotConnectedText = "%1 (not connected)";

    QComboBox* inputList;       // control 103
    QComboBox* outputList;      // control 102
    std::int16_t inputDevice;   // chosen input device number, or -1
    std::int16_t outputDevice;  // chosen output device number, or -1
    QLabel* noMidiSystem;       // the line that says there is no MIDI system, hidden otherwise
    QSpinBox* deviceNumberBox;  // "deviceNumber"
    std::int16_t deviceNumber;  // chosen system-exclusive device number, 1-16

private:
    std::string awayInput;   // the chosen input port's name while it is away, else empty
    std::string awayOutput;  // the chosen output port's name while it is away, else empty
};
