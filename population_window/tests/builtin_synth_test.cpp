// The population window with the built-in synthesizer as its instrument, with no audio device:
// every voice stepped onto reaches the synthesizer, Space plays it again, the status bar says
// "No audio output" and "Silent voice", and Synthesizer setup shows the reason and keeps its
// settings.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "builtin_synth.h"
#include "fm/audibility.h"
#include "genetics/population.h"
#include "genetics/voice.h"
#include "instrument/instrument.h"
#include "modal_driver.h"
#include "platform/builtin_midi_device.h"
#include "profile.h"
#include "synth_setup_dialog.h"
#include "window_fixture.h"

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
        const unsigned first = synth->Core().Instrument().VoicesReceived();
        QVERIFY(first >= 1);
        // A walk over the grid: each cell's voice is the synthesizer's once it is current.
        for (CommandId step : {Cmd::Right, Cmd::Right, Cmd::Down, Cmd::Left, Cmd::Next}) {
            child->DispatchCommand(step);
            QCOMPARE(synth->Core().Voice(), AsTakenIn(child->Current().data));
        }
        const unsigned walked = synth->Core().Instrument().VoicesReceived();
        QCOMPARE(walked, first + 5);
        child->DispatchCommand(Cmd::Play);
        QCOMPARE(synth->Core().Instrument().VoicesReceived(), walked + 1);
        QCOMPARE(synth->Core().Voice(), AsTakenIn(child->Current().data));
    }

    void aSilentVoiceIsSaidWhileCurrent() {
        OChild* child = InitChild(*client, QString());
        SeedRandom(7);
        child->CmEvolve();
        const std::vector<std::uint8_t> any = child->population.individuals[0].data;
        child->population.individuals[1].SetData(SilentVoice(any).data());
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
        child->population.individuals[2].SetData(sine.data());
        child->DispatchCommand(Cmd::Right);
        QCOMPARE(bar->MessageText(), QString());
    }

    void synthesizerSetupShowsTheReasonAndKeepsItsSettings() {
        QVERIFY(client->HandlesCommand(Cmd::SynthSetup));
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
            dialog->bufferList->setCurrentIndex(dialog->bufferList->findData(512));
            dialog->findChild<QPushButton*>("1")->click();
        });
        client->DispatchCommand(Cmd::SynthSetup);
        QVERIFY(driver.Done());
        QCOMPARE(status, QString("No audio output: audio output is set to None."));

        const SynthSettings kept = SynthSettings::Read();
        QCOMPARE(int(kept.audition.kind), int(AuditionPlan::Kind::Chord));
        QCOMPARE(QString::fromStdString(KeysText(kept.audition)), QString("60 64 67"));
        QCOMPARE(kept.audition.velocity, 90);
        QCOMPARE(kept.audition.seconds, 0.5);
        QCOMPARE(kept.volume, 50);
        QCOMPARE(kept.audio.bufferFrames, 512u);
        QCOMPARE(kept.audio.sampleRate, 48000u);
        QVERIFY(synth->Settings() == kept);
        QCOMPARE(synth->Core().Audition().Keys(), (std::vector<int>{60, 64, 67}));
        QCOMPARE(synth->Core().Volume(), 0.5f);
    }

    void badKeysAreRefused() {
        AuditionPlan plan;
        QVERIFY(ParseKeys("62", plan));
        QCOMPARE(plan.count, std::size_t{1});
        for (const char* bad : {"", "C3", "60 128", "-1", "60,64", "1 2 3 4 5 6 7 8 9"})
            QVERIFY2(!ParseKeys(bad, plan), bad);
        SynthSettings settings;
        OSynthSetupDialog dialog(nullptr, settings, QString());
        dialog.keysEdit->setText("sixty");
        dialog.CmOk();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));  // still open, nothing taken
        QCOMPARE(QString::fromStdString(KeysText(dialog.settings.audition)), QString("60"));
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
