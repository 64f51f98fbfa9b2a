#pragma once
// Synthesizer setup: the built-in synthesizer's audio output (API, device, sample rate, buffer
// size), what it plays for each voice it takes in (off, one note, a chord or a phrase, with its
// velocity and length, and whether at an even loudness) and its volume. A line beneath says what
// plays now, or "No audio output" with the reason. The dialog works on its own copy of the
// settings, which the caller reads back after OK.

#include <QDialog>

#include "instrument/builtin_synth_settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

class OSynthSetupDialog : public QDialog {
    Q_OBJECT
public:
    // status: what the output does now ("PulseAudio, default output, 48000 Hz, 256 frames" or
    // "No audio output: REASON").
    OSynthSetupDialog(QWidget* parent, const SynthSettings& settings, const QString& status);

    // Takes the controls into `settings` and closes with OK; refuses keys that are not MIDI
    // keys (the keys field is marked and the dialog stays).
    void CmOk();

    SynthSettings settings;

    QComboBox* apiList;          // "api": Default, ALSA, PulseAudio, JACK, None
    QComboBox* deviceList;       // "device": "Default output", then the API's devices (editable)
    QComboBox* rateList;         // "sampleRate"
    QComboBox* bufferList;       // "bufferFrames"
    QComboBox* auditionList;     // "audition": Off, One note, Chord, Phrase
    QLineEdit* keysEdit;         // "keys": MIDI keys, 60 = C3
    QSpinBox* velocityBox;       // "velocity"
    QSpinBox* lengthBox;         // "length", ms
    QCheckBox* evenLoudnessBox;  // "evenLoudness"
    QSpinBox* volumeBox;         // "volume", %
    QLabel* statusLine;          // "status"

private:
    void FillDevices();
};
