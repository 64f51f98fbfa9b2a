// The client's side of the built-in synthesizer: its audio plays while it is the MIDI output
// device, Synthesizer setup, and what the status bar says when its audio output is lost and
// when it is back.

#include "app/client.h"

#include "app/status_bar.h"
#include "app/synth_settings_file.h"
#include "app/synth_setup_dialog.h"
#include "instrument/builtin_synth.h"
#include "platform/builtin/builtin_midi_device.h"

QString OClient::SynthStatusText() const {
    OBuiltinSynth* synth = OBuiltinSynth::Instance();
    if (!synth)
        return {};
    if (!synth->AudioStarted())
        return "No audio output: the built-in synthesizer is not the MIDI output device "
               "(Config > MIDI setup...).";
    if (synth->AudioRunning())
        return QString::fromStdString("Playing through " + synth->AudioDescription() + ".");
    return QString::fromStdString(synth->NoOutputText()) + ".";
}

void OClient::UpdateBuiltinAudio() {
    OBuiltinSynth* synth = OBuiltinSynth::Instance();
    if (!synth)
        return;
    const std::int16_t builtin = BuiltinMidiOutDevice();
    if (builtin != NoDevice && midiOut.DeviceId() == builtin &&
        midiOut.PortState() == OMidiOut::State::Open)
        synth->StartAudio();
    else
        synth->StopAudio();
    const std::string text = synth->NoOutputText();
    audioLost = !text.empty();
    if (!statusBar)
        return;
    if (!text.empty())
        statusBar->showMessage(QString::fromStdString(text));
    else if (statusBar->currentMessage().startsWith("No audio output"))
        statusBar->clearMessage();  // it plays now, or is not meant to
}

void OClient::EvAudioChanged(bool back) {
    OBuiltinSynth* synth = OBuiltinSynth::Instance();
    if (!synth || !synth->AudioStarted())
        return;  // not meant to play: nothing was lost
    if (!back) {
        audioLost = true;
        // Empty when it is back already: the notice of that follows.
        const std::string text = synth->NoOutputText();
        if (statusBar && !text.empty())
            statusBar->showMessage(QString::fromStdString(text));
        return;
    }
    if (!audioLost || !synth->AudioRunning())
        return;
    audioLost = false;
    if (statusBar)
        statusBar->showMessage(
            tr(AudioBackText).arg(QString::fromStdString(synth->AudioDescription())), 5000);
}

void OClient::CmSynthSetup() {
    OBuiltinSynth* synth = OBuiltinSynth::Instance();
    if (!synth)
        return;
    OSynthSetupDialog dialog(this, synth->Settings(), SynthStatusText());
    if (dialog.exec() != QDialog::Accepted)
        return;
    WriteSynthSettings(dialog.settings);
    synth->Configure(dialog.settings);
    UpdateBuiltinAudio();
}
