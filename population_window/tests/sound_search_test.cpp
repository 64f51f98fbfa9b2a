// File → Breed toward a sound with the built-in synthesizer as the instrument: the file
// dialog's filters; the search dialog with a recording that our engine rendered (its note
// detected, the progress and the best distance shown while it runs, Play best heard, Cancel
// keeping what was found, the time running out opening the result); the result window at
// generation 0 with the recording kept, transposed so that the audition's key plays the
// recording's note; the locks of the active window kept; the files that cannot be used; and T
// playing the recording at the audio output, or saying why it cannot.

#include <sndfile.h>

#include <cmath>
#include <numbers>

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "app/profile.h"
#include "fm/voice_analysis.h"
#include "genetics/voice.h"
#include "instrument/builtin_synth.h"
#include "instrument/builtin_synth_settings.h"
#include "instrument/instrument.h"
#include "platform/builtin/builtin_midi_device.h"
#include "population_window/sound_search_dialog.h"
#include "population_window/tests/modal_driver.h"
#include "population_window/tests/window_fixture.h"
#include "testing/test_midi_device.h"
#include "voice_panel/voice_panel.h"
#include "voice_panel/voice_pictures.h"

namespace {

constexpr int TargetKey = 69;  // A3, 440 Hz

// The instrument's init voice with operator 1 at full output: a sine; `out` 0 makes it silent.
std::vector<std::uint8_t> SineVoice(int out = 99) {
    std::vector<std::uint8_t> sine = VirtualInstrument().Voice();
    const std::size_t op1 = 113 + 13 * 3;
    sine[op1 + 0] = 31;                      // AR
    sine[op1 + 4] = 15;                      // D1L
    sine[op1 + 10] = std::uint8_t(out);      // OUT
    sine[175] = 24;                          // no transposition
    for (std::size_t i = 200; i < 206; ++i)  // pitch EG at rest
        sine[i] = i < 203 ? 99 : 50;
    // Operator 2 a modulator at a ratio of 2: a brighter note than a bare sine.
    const std::size_t op2 = 113 + 13 * 2;
    sine[op2 + 0] = 31;
    sine[op2 + 10] = std::uint8_t(out > 0 ? 60 : 0);
    FixVoiceChecksums(sine.data());
    return sine;
}

// The block as the synthesizer keeps it: checksums made, device byte 0.
std::vector<std::uint8_t> AsTakenIn(std::vector<std::uint8_t> block) {
    FixVoiceChecksums(block.data());
    for (std::size_t at : {2u, 40u, 68u, 109u})
        block[at] = 0;
    return block;
}

bool WriteWav(const QString& path, const std::vector<float>& samples, int rate = 48000) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    sf_write_float(file, samples.data(), sf_count_t(samples.size()));
    return sf_close(file) == 0;
}

}  // namespace

class SoundSearchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<OBuiltinSynth> synth;
    std::unique_ptr<OStatusBar> bar;
    std::unique_ptr<OClient> client;
    QTemporaryDir dir;
    QString targetPath;                // the rendered note, a WAV file
    std::vector<float> targetSamples;  // what it holds

    QList<OChild*> Windows() const {
        QList<OChild*> windows;
        for (QMdiSubWindow* window : client->subWindowList())
            if (auto* child = dynamic_cast<OChild*>(window))
                windows.append(child);
        return windows;
    }

    // The found voices as the search gives them: `count` sines at different levels.
    static std::vector<breeding::FoundVoice> Found(int count, int out = 99) {
        std::vector<breeding::FoundVoice> found;
        for (int i = 0; i < count; ++i) {
            std::vector<std::uint8_t> voice = SineVoice(out);
            voice[113 + 13 * 2 + 10] = std::uint8_t(out > 0 ? 40 + i : 0);
            FixVoiceChecksums(voice.data());
            found.push_back({voice, 1.0 + i});
        }
        return found;
    }

    std::shared_ptr<OSoundTarget> Target(std::vector<float> samples) const {
        auto target = std::make_shared<OSoundTarget>();
        target->path = targetPath;
        target->name = "bell";
        target->samples = std::move(samples);
        target->key = TargetKey;
        target->picture = std::make_shared<const OAuditionPicture>(
            OAuditionPicture::OfSamples(target->samples, 1.0));
        return target;
    }

private slots:
    void initTestCase() {
        UseTestMidiDevice();
        qputenv("MUTARA_AUDIO_API", "none");
        QVERIFY(dir.isValid());
        const std::vector<std::uint8_t> voice = SineVoice();
        targetSamples = fm::RenderNote(voice.data(), voice.size(), {TargetKey, 100, 1.0, 0.3});
        targetPath = dir.filePath("bell.wav");
        QVERIFY(WriteWav(targetPath, targetSamples));
    }

    void init() {
        TestMidiDevice::Instance().Reset();
        QFile::remove(QString::fromStdString(ResolveProfilePath("mutara.ini")));
        synth = std::make_unique<OBuiltinSynth>();
        bar = std::make_unique<OStatusBar>(nullptr);
        client = std::make_unique<OClient>();
        client->SetStatusBar(bar.get());
        client->SetPopulationWindowHooks(PopulationWindowHooks());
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
        qputenv("MUTARA_AUDIO_API", "none");
    }

    // The command: the file dialog for sound files, then the search dialog with the recording's
    // name and detected note and 60 s; once the search has tried its voices (a budget, not a
    // time, so that a busy machine finds as many), the result opens as a new window at
    // generation 0 with 32 voices named after the recording and their rank.
    void theCommandRunsTheSearchAndOpensItsResult() {
        QVERIFY(client->HandlesCommand(Cmd::BreedTowardSound));
        ModalDriver driver;
        QStringList filters;
        driver.Expect<QFileDialog>([&](QFileDialog* dialog) {
            filters = dialog->nameFilters();
            dialog->selectFile(targetPath);
            static_cast<QDialog*>(dialog)->accept();  // as the dialog's own button does
        });
        QString name, note, detected;
        int seconds = 0;
        driver.Expect<OSoundSearchDialog>([&](OSoundSearchDialog* dialog) {
            name = dialog->nameLabel->text();
            note = dialog->noteBox->text();
            detected = dialog->detectedLabel->text();
            seconds = dialog->secondsBox->value();
            QCOMPARE(dialog->distanceLabel->text(), QString(OSoundSearchDialog::NothingYetText));
            QVERIFY(!dialog->playBestButton->isEnabled());
            dialog->secondsBox->setValue(600);
            dialog->candidateBudget = 3000;
            dialog->startButton->click();
            QVERIFY(dialog->Running());
            QVERIFY(!dialog->noteBox->isEnabled());
        });
        client->DispatchCommand(Cmd::BreedTowardSound);
        QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
        for (const char* filter :
             {"WAV (*.wav)", "FLAC (*.flac)", "Ogg (*.ogg *.oga)", "All files (*)"})
            QVERIFY2(filters.contains(filter), filter);
        QCOMPARE(name, QString("bell"));
        QCOMPARE(note, QString("A3 (69)"));
        QCOMPARE(detected, QString("detected"));
        QCOMPARE(seconds, 60);

        const QList<OChild*> windows = Windows();
        QCOMPARE(windows.size(), 1);
        OChild* child = windows.front();
        const OPopulation& population = child->Document().population;
        QCOMPARE(int(population.generation), 0);
        for (std::size_t i = 0; i < OPopulation::Size; ++i) {
            QVERIFY2(!population.individuals[i].IsDead(), qPrintable(QString::number(i)));
            QCOMPARE(QString(population.individuals[i].name), QString("bell %1").arg(i + 1));
            QCOMPARE(population.individuals[i].lineage,
                     (Lineage{VoiceOrigin::Match, 0, {0, "bell"}, {}}));
        }
        QVERIFY(child->Document().Modified());
        QVERIFY(child->Target() != nullptr);
        QCOMPARE(child->Target()->key, TargetKey);
        QCOMPARE(child->Target()->samples.size(), targetSamples.size());
        QVERIFY(child->HandlesCommand(Cmd::PlayTarget));
        QVERIFY2(bar->MessageText().contains("32 voices found for bell"),
                 qPrintable(bar->MessageText()));
        // The voice panel of this window: the recording's pictures beside the audition.
        const std::optional<OShownVoice> shown = child->ShownVoice();
        QVERIFY(shown && shown->target == child->Target()->picture);
        QCOMPARE(shown->targetName, std::string("bell"));
    }

    // While it runs: the progress bar moves, the best distance is shown, Play best sends the
    // best voice to the synthesizer; Cancel stops the search and opens what it found.
    void progressPlayBestAndCancelKeepingWhatWasFound() {
        ModalDriver driver;
        int progressSeen = 0;
        QString distance;
        bool heard = false;
        std::size_t kept = 0;
        driver.Expect<OSoundSearchDialog>([&](OSoundSearchDialog* dialog) {
            dialog->secondsBox->setValue(120);
            dialog->startButton->click();
            QTRY_VERIFY_WITH_TIMEOUT(dialog->playBestButton->isEnabled(), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(dialog->progressBar->value() > 0, 20000);
            progressSeen = dialog->progressBar->value();
            distance = dialog->distanceLabel->text();
            const unsigned before = synth->VoicesReceived();
            dialog->playBestButton->click();
            QTRY_VERIFY(synth->VoicesReceived() > before);
            // The best voice so far, moved to the audition's key.
            QVERIFY(dialog->PlayedBest().size() == VoiceLength());
            QTRY_COMPARE(synth->Voice(), AsTakenIn(dialog->PlayedBest()));
            heard = true;
            dialog->cancelButton->click();
            kept = dialog->Found().size();
        });
        QVERIFY(BreedTowardSoundFile(*client, targetPath) != nullptr);
        QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
        QVERIFY(progressSeen > 0 && progressSeen < 1000);  // 120 s had not passed
        QVERIFY2(distance.startsWith("Best distance: "), qPrintable(distance));
        bool number = false;
        QVERIFY(distance.section(' ', 2).toDouble(&number) >= 0 && number);
        QVERIFY(heard);
        QVERIFY(kept >= 1);
        const QList<OChild*> windows = Windows();
        QCOMPARE(windows.size(), 1);
        const OPopulation& population = windows.front()->Document().population;
        std::size_t alive = 0;
        for (const OChromosome& individual : population.individuals)
            alive += !individual.IsDead();
        QCOMPARE(alive, kept);
        QCOMPARE(int(population.generation), 0);
    }

    // Cancel before the search started, or the dialog closed: nothing opens.
    void cancelBeforeAnythingWasFoundOpensNothing() {
        ModalDriver driver;
        driver.Expect<OSoundSearchDialog>(
            [](OSoundSearchDialog* dialog) { dialog->cancelButton->click(); });
        QVERIFY(BreedTowardSoundFile(*client, targetPath) == nullptr);
        QVERIFY(driver.Done());
        QVERIFY(Windows().isEmpty());
    }

    // The active window's locks are offered and, checked, kept in every voice found; the result
    // window breeds with them.
    void theActiveWindowsLocksAreKept() {
        OChild* locked = InitChild(*client, QString());
        std::vector<std::uint8_t> source = SineVoice();
        source[165] = 5;  // algorithm 6
        FixVoiceChecksums(source.data());
        BreedingOptions& options = locked->Document().population.options;
        options.locks.set(voice_parts::Algorithm);
        options.lockSource = source;
        options.lockName = "SOURCE";
        client->setActiveSubWindow(locked);
        ModalDriver driver;
        QString offer;
        driver.Expect<OSoundSearchDialog>([&](OSoundSearchDialog* dialog) {
            QVERIFY(dialog->keepLocksBox != nullptr);
            QVERIFY(dialog->keepLocksBox->isChecked());
            offer = dialog->keepLocksBox->text();
            dialog->secondsBox->setValue(600);
            dialog->candidateBudget = 500;
            dialog->startButton->click();
        });
        OChild* result = BreedTowardSoundFile(*client, targetPath);
        QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
        QVERIFY(result != nullptr);
        QCOMPARE(offer, QString("Keep the locked part of \"Untitled\""));
        QVERIFY(result->Document().population.options.locks.test(voice_parts::Algorithm));
        for (const OChromosome& individual : result->Document().population.individuals) {
            if (individual.IsDead())
                continue;
            for (std::uint16_t at : voice_parts::Positions(voice_parts::Algorithm))
                QCOMPARE(int(individual.data[at]), int(source[at]));
        }
    }

    // The result plays at the audition's key as the search heard it at the recording's note:
    // the transpose moves by the difference where it can; a locked transpose, or one that would
    // leave its range, stays.
    void theResultIsTransposedToTheAuditionsKey() {
        struct Case {
            const char* name;
            int transpose;  // of the voice found, 0-48
            bool locked;
            int expected;  // in the window
        };
        const Case cases[] = {
            {"up by the 9 semitones from 60 to 69", 24, false, 33},
            {"to the top of the range", 39, false, 48},
            {"out of range stays", 45, false, 45},
            {"a locked transpose stays", 24, true, 24},
        };
        for (const Case& c : cases) {
            std::vector<breeding::FoundVoice> found = Found(1);
            found[0].voice[175] = std::uint8_t(c.transpose);
            breeding::SearchSettings settings;
            settings.key = TargetKey;
            if (c.locked) {
                settings.locks.set(voice_parts::Transpose);
                settings.lockSource = found[0].voice;
            }
            OChild* child = OpenSearchResult(*client, found, settings, Target(targetSamples));
            const OChromosome& first = child->Document().population.individuals[0];
            QVERIFY2(int(first.data[175]) == c.expected,
                     qPrintable(QString("%1: %2").arg(c.name).arg(first.data[175])));
            if (!c.locked && c.expected != c.transpose) {
                // The same sound, sample for sample.
                const auto atNote = fm::RenderNote(found[0].voice.data(), VoiceLength(),
                                                   {TargetKey, 100, 0.5, 0.2});
                const auto atAudition =
                    fm::RenderNote(first.data.data(), VoiceLength(), {60, 100, 0.5, 0.2});
                QVERIFY2(atNote == atAudition, c.name);
            }
        }
    }

    // Files that cannot be used are said in a message box, and nothing opens; a recording
    // without a steady pitch is said too, and the search then plays C3 unless told otherwise.
    void filesThatCannotBeUsed() {
        const QString text = dir.filePath("notes.wav");
        QFile notes(text);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("these are words, not samples\n");
        notes.close();
        const QString silent = dir.filePath("silent.wav");
        QVERIFY(WriteWav(silent, std::vector<float>(48000, 0.0f)));
        struct Case {
            QString path;
            const char* says;
        };
        const Case cases[] = {
            {dir.filePath("missing.flac"), "Cannot breed toward \"%1\".\nNo such file"},
            {text, "Cannot breed toward \"%1\".\nNot a sound file"},
            {silent, "Cannot breed toward \"%1\".\nIt is silent"},
        };
        for (const Case& c : cases) {
            ModalDriver driver;
            QString shown, caption;
            driver.Expect<QMessageBox>([&](QMessageBox* box) {
                shown = box->text();
                caption = box->windowTitle();
                box->accept();
            });
            driver.RejectUnexpected();
            QVERIFY(BreedTowardSoundFile(*client, c.path) == nullptr);
            QVERIFY2(driver.Done(), qPrintable(c.path));
            QCOMPARE(driver.Unexpected(), 0);
            const QString start = QString(c.says).arg(c.path);
            QVERIFY2(shown.startsWith(start), qPrintable(shown));
            QCOMPARE(caption, QString("Error"));
            QVERIFY(Windows().isEmpty());
        }

        // Noise has no pitch: said, then the dialog offers C3.
        std::vector<float> noise(48000);
        std::uint32_t state = 12345;
        for (float& sample : noise) {
            state = state * 1664525u + 1013904223u;
            sample = float(state >> 8) / float(1 << 24) - 0.5f;
        }
        const QString noisy = dir.filePath("noise.wav");
        QVERIFY(WriteWav(noisy, noise));
        ModalDriver driver;
        QString said, note, detected;
        driver.Expect<QMessageBox>([&](QMessageBox* box) {
            said = box->text();
            box->accept();
        });
        driver.Expect<OSoundSearchDialog>([&](OSoundSearchDialog* dialog) {
            note = dialog->noteBox->text();
            detected = dialog->detectedLabel->text();
            dialog->reject();
        });
        QVERIFY(BreedTowardSoundFile(*client, noisy) == nullptr);
        QVERIFY2(driver.Done(), qPrintable(driver.Failures()));
        QCOMPARE(said, QString("No steady pitch found in \"%1\".").arg(noisy));
        QCOMPARE(note, QString("C3 (60)"));
        QCOMPARE(detected, QString("no steady pitch found"));
    }

    // T plays the recording at the synthesizer's audio output (a null output keeping what it
    // renders, at a virtual clock's pace): with silent voices in the window, what is heard is
    // the recording itself; the next voice cuts it short.
    void tPlaysTheRecordingAtTheAudioOutput() {
        SynthSettings asTheyAre = synth->Settings();
        asTheyAre.evenLoudness = false;
        synth->Configure(asTheyAre);
        qputenv("MUTARA_AUDIO_API", "null");
        synth->StopAudio();
        AudioCapture capture(10.0);
        VirtualAudioClock clock;
        synth->SetCapture(&capture);
        synth->SetVirtualClock(&clock);
        client->UpdateBuiltinAudio();
        QVERIFY(synth->AudioRunning());
        OChild* child = OpenSearchResult(*client, Found(4, 0), breeding::SearchSettings(),
                                         Target(targetSamples));
        QTRY_VERIFY(synth->VoicesReceived() >= 1);  // the window's first voice, silent
        clock.Advance(4800);
        QVERIFY(clock.WaitRendered());
        const std::size_t from = capture.Frames();
        child->DispatchCommand(Cmd::PlayTarget);
        QCOMPARE(bar->MessageText(), QString("Playing the target: bell"));
        QVERIFY(synth->ClipPlaying());
        clock.Advance(targetSamples.size() + 4800);
        QVERIFY(clock.WaitRendered());
        QVERIFY(!synth->ClipPlaying());  // played to its end
        const std::vector<float>& heard = capture.Left();
        std::size_t start = from;
        while (start < capture.Frames() && heard[start] == 0.0f)
            ++start;
        QVERIFY(start < from + 512);  // within a period
        QVERIFY(start + targetSamples.size() <= capture.Frames());
        std::size_t first = 0;
        while (targetSamples[first] == 0.0f)
            ++first;
        float worst = 0;
        for (std::size_t i = 0; i + first < targetSamples.size(); ++i)
            worst = std::max(worst, std::fabs(heard[start + i] - targetSamples[first + i]));
        QVERIFY2(worst < 1e-6f, qPrintable(QString::number(worst)));
        QCOMPARE(capture.Right()[start + 1000], heard[start + 1000]);

        // With even loudness on, the recording is as loud as the auditions are made: -23 LUFS,
        // unless its peak would pass -1 dBFS first.
        SynthSettings even = synth->Settings();
        even.evenLoudness = true;
        synth->Configure(even);
        const std::size_t again = capture.Frames();
        child->DispatchCommand(Cmd::PlayTarget);
        clock.Advance(targetSamples.size() + 4800);
        QVERIFY(clock.WaitRendered());
        const std::vector<float> evenHeard(heard.begin() + long(again),
                                           heard.begin() + long(capture.Frames()));
        const fm::NoteAnalysis level = fm::AnalyseSamples(evenHeard, evenHeard.size());
        const fm::NoteAnalysis own = fm::AnalyseSamples(targetSamples, targetSamples.size());
        QVERIFY2(std::fabs(level.loudnessLufs + 23) < 0.5 || std::fabs(level.peakDbfs + 1) < 0.5,
                 qPrintable(QString("%1 LUFS, peak %2 dBFS (its own: %3 LUFS)")
                                .arg(level.loudnessLufs)
                                .arg(level.peakDbfs)
                                .arg(own.loudnessLufs)));
        QVERIFY(std::fabs(own.loudnessLufs + 23) > 3);  // it did need a gain

        child->DispatchCommand(Cmd::PlayTarget);
        QVERIFY(synth->ClipPlaying());
        child->DispatchCommand(Cmd::Right);
        QVERIFY(!synth->ClipPlaying());
        synth->StopAudio();
        synth->SetVirtualClock(nullptr);
        synth->SetCapture(nullptr);
    }

    // Without an audio output the status bar says why the recording is not heard; a window
    // without a recording does not take T at all.
    void withoutAnAudioOutputTSaysWhy() {
        OChild* child =
            OpenSearchResult(*client, Found(2), breeding::SearchSettings(), Target(targetSamples));
        child->DispatchCommand(Cmd::PlayTarget);  // audio output set to None
        QCOMPARE(bar->MessageText(),
                 QString("The target cannot be played: No audio output: audio output is set to "
                         "None"));
        client->midiOut.Close();
        client->midiOut.ChangeDevice(0);
        QVERIFY(client->midiOut.Open());
        client->UpdateBuiltinAudio();
        child->DispatchCommand(Cmd::PlayTarget);
        QVERIFY2(bar->MessageText().contains("the built-in synthesizer is not the MIDI output "
                                             "device"),
                 qPrintable(bar->MessageText()));
        synth.reset();
        child->DispatchCommand(Cmd::PlayTarget);
        QVERIFY2(bar->MessageText().contains("no built-in synthesizer"),
                 qPrintable(bar->MessageText()));
        OChild* plain = InitChild(*client, QString());
        QVERIFY(!plain->HandlesCommand(Cmd::PlayTarget));
        QVERIFY(child->HandlesCommand(Cmd::PlayTarget));
    }

    // The voice panel shows the recording's pictures beside the audition while the window has
    // one, and hides them for a window without.
    void theVoicePanelShowsTheRecordingBesideTheAudition() {
        OChild* child =
            OpenSearchResult(*client, Found(2), breeding::SearchSettings(), Target(targetSamples));
        OVoicePanel panel;
        panel.resize(420, 900);
        panel.show();
        panel.ShowVoice(child->ShownVoice(), fm::NoteSpec{});
        QVERIFY(panel.TargetColumn()->isVisible());
        QCOMPARE(panel.TargetTitle()->text(), QString("Target: bell"));
        QVERIFY(panel.Target()->Picture() == child->Target()->picture.get());
        // Beside, not below: the two pictures share a row.
        QCOMPARE(panel.Target()->mapTo(&panel, QPoint()).y(),
                 panel.Audition()->mapTo(&panel, QPoint()).y());
        QVERIFY(panel.Target()->mapTo(&panel, QPoint()).x() >
                panel.Audition()->mapTo(&panel, QPoint()).x());
        OChild* plain = InitChild(*client, QString());
        plain->Document().population.individuals[0].SetData(SineVoice().data());
        panel.ShowVoice(plain->ShownVoice(), fm::NoteSpec{});
        QVERIFY(!panel.TargetColumn()->isVisible());
    }
};

QTEST_MAIN(SoundSearchTest)
#include "sound_search_test.moc"
