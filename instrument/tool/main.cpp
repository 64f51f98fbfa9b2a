// mutara-instrument: a virtual four-operator FM instrument on JACK or the ALSA sequencer, so
// that Mutara can be tried and tested without hardware; it plays its voice through the FM
// engine on an audio output. See --help.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/audio_output.h"
#include "instrument/instrument.h"
#include "instrument/synth_instrument.h"
#include "instrument/tool/link.h"
#include "instrument/tool/options.h"
#include "instrument/tool/session.h"
#include "platform/jack/jack_client.h"
#include "sysex/syx_file.h"

namespace {

// Step: the voice to start with, from --voice FILE. False (and says why) when it cannot be used.
bool LoadVoice(const tool::Options& options, VirtualInstrument& instrument) {
    if (options.voiceFile.empty())
        return true;
    std::ifstream file(options.voiceFile, std::ios::binary);
    std::vector<std::uint8_t> block((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) {
        std::fprintf(stderr, "mutara-instrument: cannot read %s\n", options.voiceFile.c_str());
        return false;
    }
    if (!instrument.SetVoice(block)) {
        std::fprintf(stderr, "mutara-instrument: %s is not a 208-byte voice block\n",
                     options.voiceFile.c_str());
        return false;
    }
    return true;
}

// Step: the internal voices to start with, from --bank FILE: the first 32 voices of a .syx
// file, from a bank or single voices. False (and says why) when it cannot be used.
bool LoadBank(const tool::Options& options, VirtualInstrument& instrument) {
    if (options.bankFile.empty())
        return true;
    std::ifstream file(options.bankFile, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) {
        std::fprintf(stderr, "mutara-instrument: cannot read %s\n", options.bankFile.c_str());
        return false;
    }
    SyxContents contents;
    std::string error;
    if (!ReadSyx(bytes.data(), bytes.size(), SyxReadOptions{}, contents, error)) {
        std::fprintf(stderr, "mutara-instrument: %s: %s\n", options.bankFile.c_str(),
                     error.c_str());
        return false;
    }
    return instrument.SetBank(contents.voices);
}

// The engine on an audio output, when there is one: its state goes to standard error, so that
// the log on standard output stays one line per message.
class InstrumentAudio final : public AudioRenderer {
public:
    explicit InstrumentAudio(SynthInstrument& synth) : synth_(synth) {}

    void Start(const tool::Options& options, bool jackMidi) {
        AudioSettings settings;
        settings.api = options.audio.empty() && jackMidi ? "jack" : options.audio;
        // JACK audio comes from the instrument's own client, also when MIDI is on the sequencer.
        JackClient::SetClientName(options.name);
        if (output_.Start(settings, *this))
            std::fprintf(stderr, "mutara-instrument: audio: %s\n", output_.Description().c_str());
        else
            std::fprintf(stderr, "mutara-instrument: no audio output: %s\n",
                         output_.Reason().c_str());
    }

    void PrepareRender(double sampleRate) override { synth_.PrepareRender(sampleRate); }
    void Render(float* left, float* right, std::size_t frames) override {
        synth_.Render(left, right, frames);
    }

private:
    SynthInstrument& synth_;
    AudioOutput output_;
};

}  // namespace

int main(int argc, char** argv) {
    tool::Options options;
    if (!tool::ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "Try 'mutara-instrument --help'.\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    SynthInstrument synth;
    VirtualInstrument& instrument = synth.Instrument();
    if (!LoadVoice(options, instrument) || !LoadBank(options, instrument))
        return 1;
    synth.SetVoice(instrument.Voice());  // the engine plays the voice it starts with
    tool::MidiLink midi;
    if (!tool::ReachMidiSystem(options, midi))
        return 1;
    if (options.list) {
        tool::ListPorts(midi);
        return 0;
    }
    if (!midi.OpenPorts(options))
        return 1;
    tool::InstallSignalHandlers();
    InstrumentAudio audio(synth);
    audio.Start(options, midi.Jack());
    tool::Session(options, midi, synth).Run();
    return 0;
}
