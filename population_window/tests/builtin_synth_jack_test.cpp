// The population window with the built-in synthesizer as its instrument, heard over the test
// JACK server (MUTARA_AUDIO_API=jack): a capture client records Mutara:out_L and out_R while
// New, Evolve and a walk over the grid audition voices. With even loudness off, each audition
// sounds as an offline render of the voice does (level within 1 dB, spectral peak within one FFT
// bin); a voice with no sound in the audible band (fm::NoteAnalysis::Silent) is no louder than
// offline and "Silent voice" is in the status bar.

#include <QTest>
#include <algorithm>
#include <cmath>

#include "app/client.h"
#include "app/profile.h"
#include "app/status_bar.h"
#include "fm/voice_analysis.h"
#include "instrument/builtin_synth.h"
#include "platform/builtin/builtin_midi_device.h"
#include "platform/jack/jack_client.h"
#include "population_window/child.h"
#include "population_window/new_open.h"
#include "testing/jack_playback.h"

using namespace jack_playback;

namespace {

// A voice with every operator at output level 0.
std::vector<std::uint8_t> SilentVoice(std::vector<std::uint8_t> block) {
    for (int k = 0; k < 4; ++k)
        block[113 + 13 * k + 10] = 0;
    FixVoiceChecksums(block.data());
    return block;
}

// Where in `got` (from `from` on, up to `within` frames later) the offline render `want`
// starts: the start of a period (the engine starts an audition on one) at which the two differ
// least over 0.05-0.25 s of the audition, past the 20 ms in which the voice before fades out.
std::size_t Onset(const std::vector<float>& got, std::size_t from, const std::vector<float>& want,
                  std::size_t period, std::size_t within) {
    const std::size_t a = 2400, b = 12000;
    std::size_t best = from;
    double bestError = -1;
    for (std::size_t at = from - from % period; at <= from + within; at += period) {
        if (at < from)
            continue;
        double error = 0;
        for (std::size_t i = a; i < b; ++i) {
            const double d = double{got[at + i]} - want[i];
            error += d * d;
        }
        if (bestError < 0 || error < bestError) {
            bestError = error;
            best = at;
        }
    }
    return best;
}

double PeakDb(const std::vector<float>& x, std::size_t from, std::size_t to) {
    float peak = 0;
    for (std::size_t i = from; i < to; ++i)
        peak = std::max(peak, std::fabs(x[i]));
    return 20 * std::log10(double{peak} + 1e-30);
}

}  // namespace

class BuiltinSynthJackTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        qputenv("MUTARA_AUDIO_API", "jack");
        QFile::remove(QString::fromStdString(ResolveProfilePath("mutara.ini")));
    }

    void walkedVoicesSoundAtTheJackOutput() {
        // Physical inputs: the output connects itself to them as to the system's playback ports.
        // Room for far more than the walk, so that a slow start does not fill it.
        Playback playback(60.0, true);
        QVERIFY2(playback.Open(), "the test JACK server answers");
        OBuiltinSynth synth;
        OStatusBar bar(nullptr);
        OClient client;
        client.SetStatusBar(&bar);
        client.SetPopulationWindowHooks(PopulationWindowHooks());
        client.midiIn.ChangeDevice(BuiltinMidiInDevice());
        client.midiOut.ChangeDevice(BuiltinMidiOutDevice());
        QVERIFY(client.midiIn.Open());
        QVERIFY(client.midiOut.Open());
        client.UpdateBuiltinAudio();
        SynthSettings asTheyAre = synth.Settings();  // as the client has configured it
        asTheyAre.evenLoudness = false;
        synth.Configure(asTheyAre);
        client.resize(1100, 700);
        client.show();
        QVERIFY2(synth.AudioRunning(), synth.AudioReason().c_str());
        QVERIFY2(client.SynthStatusText().contains("Mutara:out_L and Mutara:out_R to"),
                 qPrintable(client.SynthStatusText()));
        QVERIFY(playback.ConnectedTo(0, "Mutara:out_L"));
        QVERIFY(playback.ConnectedTo(1, "Mutara:out_R"));
        const double rate = JackClient::Instance().SampleRate();
        const std::size_t period = JackClient::Instance().BufferFrames();
        QCOMPARE(synth.SampleRate(), rate);

        client.DispatchCommand(Cmd::FileNew);
        QCOMPARE(client.subWindowList().size(), 1);
        auto* child = static_cast<OChild*>(client.subWindowList().constFirst());
        // The plain evolve, at once, as the walk below expects it.
        child->Document().population.options = BreedingOptions::Off();
        SeedRandom(7);
        struct Heard {
            std::size_t from;
            std::vector<std::uint8_t> voice;
            QString bar;
        };
        std::vector<Heard> heard;
        const CommandId walk[] = {Cmd::Evolve, Cmd::Right, Cmd::Right, Cmd::Down,
                                  Cmd::Left,   Cmd::Next,  Cmd::Down,  Cmd::Right,
                                  Cmd::Down,   Cmd::Left,  Cmd::Down,  Cmd::Right};
        for (CommandId step : walk) {
            const std::size_t from = playback.Frames();
            child->DispatchCommand(step);
            heard.push_back({from, child->Current().data, bar.MessageText()});
            if (step == Cmd::Evolve) {
                // Whatever Evolve made of them: the next cell silent, and two on the way
                // (steps 4 and 9) sine-like at two pitches, so that their spectral peaks differ.
                child->Document().population.individuals[1].SetData(
                    SilentVoice(child->Current().data).data());
                child->Document().population.individuals[5].SetData(AudibleVoice(2).data());
                child->Document().population.individuals[14].SetData(AudibleVoice(3).data());
            }
            QTest::qWait(1100);
        }
        QVERIFY(playback.Frames() >= heard.back().from + std::size_t(rate));
        synth.StopAudio();
        QVERIFY(!playback.HasPort("Mutara:out_L"));

        const auto held0 = std::size_t(0.1 * rate), held1 = std::size_t(0.75 * rate);
        int sounding = 0, silent = 0;
        std::vector<std::size_t> peaks;  // of each audition's left channel; 0 when not compared
        for (const Heard& h : heard) {
            peaks.push_back(0);
            const std::vector<float> want = Offline(h.voice, rate);
            if (fm::AnalyseNote(h.voice.data(), h.voice.size(), {60, 100, 0.8, 0.5}).Silent()) {
                ++silent;
                QCOMPARE(h.bar, QString(OChild::SilentVoiceText));
                // From the end of the voice before's fade-out to the next step.
                const double offline = PeakDb(want, std::size_t(0.05 * rate),
                                              std::min(want.size(), std::size_t(rate)));
                for (int c = 0; c < 2; ++c)
                    QVERIFY(PeakDb(playback.Samples(c), h.from + std::size_t(0.05 * rate),
                                   h.from + std::size_t(1.05 * rate)) <
                            std::max(offline + 1.0, -60.0));
                continue;
            }
            QVERIFY(h.bar != QString(OChild::SilentVoiceText));
            const double expected = RmsDb(want, held0, held1);
            if (expected < -80)
                continue;  // rises only later than the audition lasts
            ++sounding;
            const std::vector<double> wanted = Magnitudes(want, held0, 8192);
            const auto wantedPeak =
                std::size_t(std::max_element(wanted.begin(), wanted.end()) - wanted.begin());
            for (int c = 0; c < 2; ++c) {
                const std::vector<float>& got = playback.Samples(c);
                // The voice reaches the engine a few periods after the command.
                const std::size_t at = Onset(got, h.from, want, period, std::size_t(0.1 * rate));
                const double level = RmsDb(got, at + held0, at + held1);
                QVERIFY2(std::fabs(level - expected) <= 1.0,
                         qPrintable(QString("channel %1 from %2: level %3 dB, offline %4 dB")
                                        .arg(c)
                                        .arg(h.from)
                                        .arg(level)
                                        .arg(expected)));
                const std::size_t peak = PeakBin(got, at + held0, 8192);
                if (c == 0)
                    peaks.back() = peak;
                // Within a bin, or two partials of equal height (the offline render has the
                // other as high, within 1 dB).
                const bool near = peak + 1 >= wantedPeak && peak <= wantedPeak + 1;
                QVERIFY2(near || 20 * std::log10(wanted[peak] / wanted[wantedPeak]) >= -1.0,
                         qPrintable(QString("channel %1 from %2: peak bin %3, offline %4")
                                        .arg(c)
                                        .arg(h.from)
                                        .arg(peak)
                                        .arg(wantedPeak)));
            }
        }
        QVERIFY(sounding >= 3);
        QVERIFY(silent >= 1);
        QCOMPARE(heard[4].voice, AudibleVoice(2));
        QCOMPARE(heard[9].voice, AudibleVoice(3));
        QVERIFY(peaks[4] > 0 && peaks[9] > peaks[4]);
    }
};

QTEST_MAIN(BuiltinSynthJackTest)
#include "builtin_synth_jack_test.moc"
