// The population window with the built-in synthesizer as its instrument, with no audio device:
// every voice stepped onto reaches the synthesizer, Space plays it again, the status bar says
// "No audio output" and "Silent voice", and Synthesizer setup shows the reason and keeps its
// settings.

#include <algorithm>
#include <cmath>
#include <complex>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "app/profile.h"
#include "app/synth_settings_file.h"
#include "app/synth_setup_dialog.h"
#include "fm/audibility.h"
#include "fm/synth.h"
#include "fm/voice_analysis.h"
#include "genetics/population.h"
#include "genetics/voice.h"
#include "instrument/builtin_synth.h"
#include "instrument/instrument.h"
#include "platform/builtin/builtin_midi_device.h"
#include "population_window/tests/modal_driver.h"
#include "population_window/tests/window_fixture.h"
#include "testing/test_midi_device.h"

namespace {

// The block as the synthesizer keeps it: checksums made, device byte 0.
std::vector<std::uint8_t> AsTakenIn(std::vector<std::uint8_t> block) {
    FixVoiceChecksums(block.data());
    for (std::size_t at : {2u, 40u, 68u, 109u})
        block[at] = 0;
    return block;
}

// A voice with every operator at output level 0.
std::vector<std::uint8_t> SilentVoice(std::vector<std::uint8_t> block) {
    for (int k = 0; k < 4; ++k)
        block[113 + 13 * k + 10] = 0;
    FixVoiceChecksums(block.data());
    return block;
}

// Magnitude spectrum (Hann window) of n = 2^k samples from `from`, in dB.
std::vector<double> SpectrumDb(const std::vector<float>& x, std::size_t from, std::size_t n) {
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n; ++i)
        a[i] = x[from + i] * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / n));
    for (std::size_t i = 1, j = 0; i < n; ++i) {  // bit reversal, then the butterflies
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> t = 1;
            for (std::size_t k = 0; k < len / 2; ++k, t *= w) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * t;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    std::vector<double> db(n / 2);
    for (std::size_t i = 0; i < n / 2; ++i)
        db[i] = 20 * std::log10(std::abs(a[i]) + 1e-12);
    return db;
}

double RmsDb(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double{x[i]} * x[i];
    return 10 * std::log10(sum / static_cast<double>(to - from) + 1e-30);
}

double PeakDb(const std::vector<float>& x, std::size_t from, std::size_t to) {
    float peak = 0;
    for (std::size_t i = from; i < to; ++i)
        peak = std::max(peak, std::fabs(x[i]));
    return 20 * std::log10(double{peak} + 1e-30);
}

// The audition offline: key 60 at velocity 100, held 0.8 s, then 0.2 s of release.
std::vector<float> Offline(const std::vector<std::uint8_t>& block) {
    fm::Synth synth(48000);
    synth.LoadVoice(block.data(), block.size());
    synth.NoteOn(60, 100);
    std::vector<float> left(48000), right(48000);
    synth.Render(left.data(), right.data(), 38400);
    synth.NoteOff(60);
    synth.Render(left.data() + 38400, right.data() + 38400, 48000 - 38400);
    return left;
}

}  // namespace

class BuiltinSynthTest : public QObject {
    Q_OBJECT

    std::unique_ptr<OBuiltinSynth> synth;
    std::unique_ptr<OStatusBar> bar;
    std::unique_ptr<OClient> client;

private slots:
    void initTestCase() {
        UseTestMidiDevice();
        qputenv("MUTARA_AUDIO_API", "none");
    }

    void init() {
        TestMidiDevice::Instance().Reset();
        QFile::remove(QString::fromStdString(ResolveProfilePath("mutara.ini")));
        synth = std::make_unique<OBuiltinSynth>();
        bar = std::make_unique<OStatusBar>(nullptr);
        client = std::make_unique<OClient>();
        client->SetStatusBar(bar.get());
        client->midiIn.ChangeDevice(BuiltinMidiInDevice());
        client->midiOut.ChangeDevice(BuiltinMidiOutDevice());
        QVERIFY(client->midiIn.Open());
        QVERIFY(client->midiOut.Open());
        client->UpdateBuiltinAudio();
        client->resize(1100, 700);
        client->show();
    }

    void cleanup() {
        client.reset();
        bar.reset();
        synth.reset();
    }

    void withoutAudioTheVoicesStillArriveAndTheBarSaysWhy() {
        QCOMPARE(BuiltinMidiOutDevice(), 2);
        QVERIFY(synth->AudioStarted());
        QVERIFY(!synth->AudioRunning());
        QCOMPARE(bar->MessageText(), QString("No audio output: audio output is set to None"));

        OChild* child = InitChild(*client, QString());
        QVERIFY(child);
        SeedRandom(7);
        child->CmEvolve();  // every individual alive, so that each is sent
        QVERIFY(fixture::Settled(child));
        // Auditions go out from the event loop, message by message.
        QTRY_VERIFY(synth->VoicesReceived() >= 1);
        QTRY_COMPARE(synth->Voice(), AsTakenIn(child->Current().data));
        const unsigned first = synth->VoicesReceived();
        // A walk over the grid: each cell's voice is the synthesizer's once it is current.
        for (CommandId step : {Cmd::Right, Cmd::Right, Cmd::Down, Cmd::Left, Cmd::Next}) {
            child->DispatchCommand(step);
            QTRY_COMPARE(synth->Voice(), AsTakenIn(child->Current().data));
        }
        const unsigned walked = synth->VoicesReceived();
        QCOMPARE(walked, first + 5);
        child->DispatchCommand(Cmd::Play);
        QTRY_COMPARE(synth->VoicesReceived(), walked + 1);
        QCOMPARE(synth->Voice(), AsTakenIn(child->Current().data));
    }

    void aSilentVoiceIsSaidWhileCurrent() {
        OChild* child = InitChild(*client, QString());
        SeedRandom(7);
        child->CmEvolve();
        QVERIFY(fixture::Settled(child));
        const std::vector<std::uint8_t> any = child->Document().population.individuals[0].data;
        child->Document().population.individuals[1].SetData(SilentVoice(any).data());
        child->DispatchCommand(Cmd::Right);
        QCOMPARE(bar->MessageText(), QString(OChild::SilentVoiceText));
        // A voice that sounds takes the message away.
        // The instrument's init voice with operator 1 at full output: a sine.
        std::vector<std::uint8_t> sine = VirtualInstrument().Voice();
        const std::size_t op1 = 113 + 13 * 3;
        sine[op1 + 0] = 31;   // AR
        sine[op1 + 4] = 15;   // D1L
        sine[op1 + 10] = 99;  // OUT
        sine[175] = 24;       // no transposition
        for (std::size_t i = 200; i < 206; ++i)
            sine[i] = i < 203 ? 99 : 50;  // pitch EG at rest
        FixVoiceChecksums(sine.data());
        QVERIFY(fm::Audibility(sine.data(), sine.size(), 60, 100).peakDbfs > -20);
        child->Document().population.individuals[2].SetData(sine.data());
        child->DispatchCommand(Cmd::Right);
        QCOMPARE(bar->MessageText(), QString());
        // Cells whose voices changed since they were last current are judged by their voices
        // now: the sine where the silent voice was, and the other way round.
        child->Document().population.individuals[1].SetData(sine.data());
        child->Document().population.individuals[2].SetData(SilentVoice(any).data());
        child->DispatchCommand(Cmd::Left);
        QCOMPARE(bar->MessageText(), QString());
        child->DispatchCommand(Cmd::Right);
        QCOMPARE(bar->MessageText(), QString(OChild::SilentVoiceText));
    }

    void synthesizerSetupShowsTheReasonAndKeepsItsSettings() {
        QVERIFY(client->HandlesCommand(Cmd::SynthSetup));
        QVERIFY(synth->EvenLoudness());  // by default
        ModalDriver driver;
        QString status;
        driver.Expect<OSynthSetupDialog>([&](OSynthSetupDialog* dialog) {
            status = dialog->statusLine->text();
            QCOMPARE(dialog->keysEdit->text(), QString("60"));
            QCOMPARE(dialog->velocityBox->value(), 100);
            QCOMPARE(dialog->lengthBox->value(), 800);
            dialog->auditionList->setCurrentIndex(2);  // chord
            dialog->keysEdit->setText("60 64 67");
            dialog->velocityBox->setValue(90);
            dialog->lengthBox->setValue(500);
            dialog->volumeBox->setValue(50);
            QVERIFY(dialog->evenLoudnessBox->isChecked());
            QCOMPARE(dialog->evenLoudnessBox->text(), QString("Even audition loudness"));
            QVERIFY(dialog->evenLoudnessBox->toolTip().contains("unchanged"));
            dialog->evenLoudnessBox->setChecked(false);
            dialog->bufferList->setCurrentIndex(dialog->bufferList->findData(512));
            dialog->findChild<QPushButton*>("1")->click();
        });
        client->DispatchCommand(Cmd::SynthSetup);
        QVERIFY(driver.Done());
        QCOMPARE(status, QString("No audio output: audio output is set to None."));

        const SynthSettings kept = ReadSynthSettings();
        QCOMPARE(int(kept.audition.kind), int(AuditionPlan::Kind::Chord));
        QCOMPARE(QString::fromStdString(KeysText(kept.audition)), QString("60 64 67"));
        QCOMPARE(kept.audition.velocity, 90);
        QCOMPARE(kept.audition.seconds, 0.5);
        QCOMPARE(kept.volume, 50);
        QVERIFY(!kept.evenLoudness);
        QCOMPARE(kept.audio.bufferFrames, 512u);
        QCOMPARE(kept.audio.sampleRate, 48000u);
        QVERIFY(synth->Settings() == kept);
        QCOMPARE(synth->Audition().Keys(), (std::vector<int>{60, 64, 67}));
        QCOMPARE(synth->Volume(), 0.5f);
        QVERIFY(!synth->EvenLoudness());
    }

    // Which texts are keys: instrument/tests/builtin_synth_settings_tests.cpp.
    void badKeysAreRefused() {
        SynthSettings settings;
        OSynthSetupDialog dialog(nullptr, settings, QString());
        dialog.keysEdit->setText("sixty");
        dialog.CmOk();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));  // still open, nothing taken
        QCOMPARE(QString::fromStdString(KeysText(dialog.settings.audition)), QString("60"));
    }

    // While MUTARA_AUDIO_API names an audio system, the dialog says that it decides, not the list.
    void synthesizerSetupSaysWhenTheEnvironmentDecides() {
        const bool wasSet = qEnvironmentVariableIsSet("MUTARA_AUDIO_API");
        const QByteArray before = qgetenv("MUTARA_AUDIO_API");
        struct Case {
            const char* value;  // nullptr: unset
            const char* note;   // nullptr: none shown
        };
        const Case cases[] = {{"jack", "MUTARA_AUDIO_API=jack decides while it is set"},
                              {"pulse", "MUTARA_AUDIO_API=pulse decides while it is set"},
                              {"something else", nullptr},
                              {nullptr, nullptr}};
        for (const Case& c : cases) {
            if (c.value)
                qputenv("MUTARA_AUDIO_API", c.value);
            else
                qunsetenv("MUTARA_AUDIO_API");
            OSynthSetupDialog dialog(nullptr, SynthSettings(), QString());
            auto* note = dialog.findChild<QLabel*>("apiOverride");
            if (c.note) {
                QVERIFY2(note != nullptr, c.value);
                QCOMPARE(note->text(), QString(c.note));
            } else {
                QVERIFY2(note == nullptr, c.value ? c.value : "unset");
            }
        }
        if (wasSet)
            qputenv("MUTARA_AUDIO_API", before);
        else
            qunsetenv("MUTARA_AUDIO_API");
    }

    // With a null output and even loudness off, each voice walked onto sounds as its offline
    // render: level within 1 dB, spectral peak within one bin; a silent one (no sound in the
    // audible band) is no louder than offline and the status bar says so. The output keeps to a
    // virtual clock: once the voice is in, 1.1 s of it are rendered at once.
    void auditionsSoundAsTheirOfflineRender() {
        SynthSettings asTheyAre = synth->Settings();
        asTheyAre.evenLoudness = false;
        synth->Configure(asTheyAre);
        qputenv("MUTARA_AUDIO_API", "null");
        synth->StopAudio();
        AudioCapture capture(30.0);
        VirtualAudioClock clock;
        synth->SetCapture(&capture);
        synth->SetVirtualClock(&clock);
        client->UpdateBuiltinAudio();
        QVERIFY(synth->AudioRunning());
        OChild* child = InitChild(*client, QString());
        // The plain evolve, at once: its voices include a silent one, which the walk needs.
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
            const std::size_t from = capture.Frames();
            const auto taken = synth->VoicesReceived();
            child->DispatchCommand(step);
            heard.push_back({from, AsTakenIn(child->Current().data), bar->MessageText()});
            QTRY_VERIFY(synth->VoicesReceived() > taken);
            clock.Advance(52800);
            QVERIFY(clock.WaitRendered());
        }
        synth->StopAudio();
        synth->SetVirtualClock(nullptr);
        qputenv("MUTARA_AUDIO_API", "none");
        const std::vector<float>& got = capture.Left();
        QVERIFY(capture.Frames() >= heard.back().from + 48000);
        int sounding = 0, silent = 0;
        for (const Heard& h : heard) {
            const std::vector<float> want = Offline(h.voice);
            const std::size_t held0 = 4800, held1 = 38400;  // 0.1-0.8 s
            if (fm::AnalyseNote(h.voice.data(), h.voice.size(), {60, 100, 0.8, 0.5}).Silent()) {
                ++silent;
                const std::size_t faded = 1024;  // the voice before fades out within 20 ms
                QVERIFY(PeakDb(got, h.from + faded, h.from + 48000) <=
                        PeakDb(want, faded, 48000) + 1.0);
                QCOMPARE(h.bar, QString(OChild::SilentVoiceText));
                continue;
            }
            QVERIFY(h.bar != QString(OChild::SilentVoiceText));
            const double level = RmsDb(got, h.from + held0, h.from + held1);
            const double expected = RmsDb(want, held0, held1);
            if (expected < -80)
                continue;  // rises only later than the audition lasts
            ++sounding;
            QVERIFY2(std::fabs(level - expected) <= 1.0,
                     qPrintable(QString("level %1 dB, offline %2 dB").arg(level).arg(expected)));
            const std::vector<double> a = SpectrumDb(got, h.from + held0, 8192);
            const std::vector<double> b = SpectrumDb(want, held0, 8192);
            const auto peakA = std::max_element(a.begin(), a.end()) - a.begin();
            const auto peakB = std::max_element(b.begin(), b.end()) - b.begin();
            // Within a bin, or two partials of equal height (then the other is as high).
            QVERIFY2(std::abs(peakA - peakB) <= 1 || a[peakB] >= a[peakA] - 1.0,
                     qPrintable(QString("peak bin %1, offline %2").arg(peakA).arg(peakB)));
        }
        QVERIFY(sounding >= 3);
        QVERIFY(silent >= 1);
    }

    void notTheOutputDeviceNoAudio() {
        client->midiOut.Close();
        client->midiOut.ChangeDevice(0);
        QVERIFY(client->midiOut.Open());
        client->UpdateBuiltinAudio();
        QVERIFY(!synth->AudioStarted());
        QVERIFY(client->SynthStatusText().startsWith("No audio output: the built-in synthesizer "
                                                     "is not the MIDI output device"));
    }
};

QTEST_MAIN(BuiltinSynthTest)
#include "builtin_synth_test.moc"
