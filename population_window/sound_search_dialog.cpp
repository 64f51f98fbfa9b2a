/*
 * Turns a recording into a population of voices that sound like it. The file is read and its pitch
 * detected, a modal dialog runs the search while a timer polls its progress, and the found voices
 * are transposed and opened in a new window. One OSoundTarget is shared by the dialog and that
 * window, and Start writes the chosen key into it. A dialog runs one search at most: a null search
 * means not started, and ended means its results have been taken. All transposing rests on the
 * same difference, the recording's key less the audition's key.
 */
#include "population_window/sound_search_dialog.h"

#include <algorithm>
#include <random>
#include <thread>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/client.h"
#include "app/elided_path.h"
#include "app/status_bar.h"
#include "fm/pitch_detector.h"
#include "genetics/chromosome.h"
#include "instrument/builtin_synth.h"
#include "match/sound_file.h"
#include "midi/voice_exchange.h"
#include "population_window/child.h"
#include "population_window/new_open.h"

namespace {

constexpr int TransposeByte = 175;  // 0-48, 24 = no transposition
constexpr int PollMs = 200;         // the progress shown five times a second
// The search's threads: every core but one, which the window and the audio keep.
unsigned SearchThreads() {
    // hardware_concurrency may return 0 when the count is unknown; max turns that into 1. The
    // result is therefore at least 1: 0 or 1 cores give one thread, 8 cores give seven.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return cores > 1 ? cores - 1 : 1;
}

// The key that the grid's auditions play (the built-in synthesizer's first audition key; the
// instrument's own is not known, and C3 is where its keyboard is played from).
int AuditionKey() {
    if (const OBuiltinSynth* synth = OBuiltinSynth::Instance())
        return synth->Settings().audition.FirstKey();
    return 60;
}

// The note names of a spin box over MIDI keys: "A3 (69)" shown, a number or a name read.
class ONoteBox : public QSpinBox {
public:
    // The range is the MIDI keys. KeyName relies on the lower bound, since a negative key would
    // index its name table below 0.
    explicit ONoteBox(QWidget* parent) : QSpinBox(parent) { setRange(0, 127); }

protected:
    QString textFromValue(int value) const override { return KeyName(value); }
    int valueFromText(const QString& text) const override {
        // Takes what stands between the parentheses: "A3 (69)" gives "69)" and then "69". Text
        // without a parenthesis gives an empty string, and the whole text is then read as the
        // number.
        const QString digits = text.section('(', 1).section(')', 0, 0).trimmed();
        bool ok = false;
        const int number = (digits.isEmpty() ? text.trimmed() : digits).toInt(&ok);
        // Text that gives no number leaves the current value in place.
        return ok ? number : value();
    }
    QValidator::State validate(QString& text, int&) const override {
        const QString digits = text.section('(', 1).section(')', 0, 0).trimmed();
        bool ok = false;
        const int number = (digits.isEmpty() ? text.trimmed() : digits).toInt(&ok);
        // Half-typed text has no number yet; Intermediate lets the user go on typing, where
        // Invalid would refuse the keystroke.
        if (!ok)
            return QValidator::Intermediate;
        return number >= minimum() && number <= maximum() ? QValidator::Acceptable
                                                          : QValidator::Invalid;
    }
};

void ShowError(OClient& client, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Error"), text, QMessageBox::Ok, &client);
    box.setTextFormat(Qt::PlainText);  // a file name may look like markup
    box.exec();
}

}  // namespace

QString KeyName(int key) {
    static const char* const Names[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                          "F#", "G",  "G#", "A",  "A#", "B"};
    // Octaves are counted so that key 60 is C3: 60 / 12 - 2 = 3. Key 69 has remainder 9 and gives
    // "A3 (69)"; key 0 gives "C-2 (0)".
    return QString("%1%2 (%3)").arg(Names[key % 12]).arg(key / 12 - 2).arg(key);
}

void ShiftTranspose(std::vector<std::uint8_t>& voice, int semitones, const VoiceLocks& locks) {
    // A block too short to hold the transpose byte is left alone, so an empty voice is harmless
    // here.
    if (voice.size() <= std::size_t(TransposeByte) || locks.test(voice_parts::Transpose))
        return;
    const int shifted = int(voice[TransposeByte]) + semitones;
    // A shift that would leave the range is dropped, not clamped, since a clamped one would move
    // the voice by some other interval. With 12 semitones, 24 becomes 36, while 40 would become 52
    // and so stays 40.
    if (shifted >= 0 && shifted <= 48)
        voice[TransposeByte] = std::uint8_t(shifted);
}

OSoundSearchDialog::OSoundSearchDialog(OClient& client, std::shared_ptr<OSoundTarget> target,
                                       int detectedKey)
    : QDialog(&client), client(client), target(std::move(target)) {
    setWindowTitle(tr(Title));
    setObjectName("soundSearchDialog");
    auto* form = new QFormLayout;
    // The parameter has been moved from by now and hides the member of the same name, so the
    // constructor must write this->target.
    nameLabel = new QLabel(this->target->name, this);
    nameLabel->setObjectName("name");
    nameLabel->setTextFormat(Qt::PlainText);
    nameLabel->setToolTip(this->target->path);
    form->addRow(tr("Recording:"), nameLabel);

    noteBox = new ONoteBox(this);
    noteBox->setObjectName("note");
    // The same limit, 0, decides the number and the label beside it: without a detected key the
    // box shows C3 (60) and the label says that no steady pitch was found.
    noteBox->setValue(detectedKey >= 0 ? detectedKey : 60);
    noteBox->setToolTip(tr("The note the recording plays: every voice tried plays it"));
    detectedLabel = new QLabel(this);
    detectedLabel->setObjectName("detected");
    detectedLabel->setText(detectedKey >= 0 ? tr("detected") : tr("no steady pitch found"));
    auto* noteRow = new QHBoxLayout;
    noteRow->addWidget(noteBox);
    noteRow->addWidget(detectedLabel, 1);
    auto* noteLabel = new QLabel(tr("&Note:"), this);
    noteLabel->setBuddy(noteBox);  // a row of a layout has no buddy of its own
    form->addRow(noteLabel, noteRow);

    secondsBox = new QSpinBox(this);
    secondsBox->setObjectName("seconds");
    secondsBox->setRange(1, 3600);
    secondsBox->setValue(60);
    secondsBox->setSuffix(tr(" s"));
    form->addRow(tr("&Search for:"), secondsBox);

    // The locks of the window that is active now, when it has any.
    keepLocksBox = nullptr;
    // The cast gives null when no window is active or the active one is not a population window;
    // no box is offered then.
    if (auto* active = dynamic_cast<OChild*>(client.ActiveChild())) {
        const BreedingOptions& options = active->Document().population.options;
        if (options.locks.any()) {
            // Held by a QPointer, which turns null if the window is destroyed. Start tests it
            // again and reads the locks then, so the count shown here is only that of the moment
            // the dialog opened.
            lockWindow = active;
            const int count = int(options.locks.count());
            keepLocksBox = new QCheckBox(
                count == 1 ? tr("Keep the locked part of \"%1\"").arg(active->windowTitle())
                           : tr("Keep the %1 locked parts of \"%2\"")
                                 .arg(count)
                                 .arg(active->windowTitle()),
                this);
            keepLocksBox->setObjectName("keepLocks");
            keepLocksBox->setChecked(true);
            form->addRow(QString(), keepLocksBox);
        }
    }

    progressBar = new QProgressBar(this);
    progressBar->setObjectName("progress");
    progressBar->setRange(0, 1000);
    progressBar->setValue(0);
    progressBar->setTextVisible(false);
    distanceLabel = new QLabel(tr(NothingYetText), this);
    distanceLabel->setObjectName("distance");
    distanceLabel->setToolTip(tr("How far the best voice's sound is from the recording, in dB "
                                 "(0: the same)"));
    rateLabel = new QLabel(tr("Start searches for voices that sound like the recording."), this);
    rateLabel->setObjectName("rate");

    startButton = new QPushButton(tr("&Start"), this);
    startButton->setObjectName("start");
    startButton->setDefault(true);
    playBestButton = new QPushButton(tr("&Play best"), this);
    playBestButton->setObjectName("playBest");
    playBestButton->setEnabled(false);
    // Push buttons in a dialog are auto-default, and a focused one would take Enter away from the
    // default button. Switching this off leaves Enter with Start, and later with Cancel.
    playBestButton->setAutoDefault(false);
    cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName("2");
    cancelButton->setAutoDefault(false);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(startButton, QDialogButtonBox::ActionRole);
    buttons->addButton(playBestButton, QDialogButtonBox::ActionRole);
    buttons->addButton(cancelButton, QDialogButtonBox::RejectRole);
    connect(startButton, &QPushButton::clicked, this, &OSoundSearchDialog::Start);
    connect(playBestButton, &QPushButton::clicked, this, &OSoundSearchDialog::PlayBest);
    connect(cancelButton, &QPushButton::clicked, this, &OSoundSearchDialog::reject);

    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(progressBar);
    column->addWidget(distanceLabel);
    column->addWidget(rateLabel);
    column->addWidget(buttons);
    setMinimumWidth(380);

    // Only the interval is set here; the timer runs from Start to Finish.
    poll.setInterval(PollMs);
    connect(&poll, &QTimer::timeout, this, &OSoundSearchDialog::Poll);
}

OSoundSearchDialog::~OSoundSearchDialog() {
    poll.stop();
    search.reset();  // stops the search and waits for its threads
}

void OSoundSearchDialog::Start() {
    // search stays set until the dialog is destroyed, so a second call does nothing, even after
    // the search has ended.
    if (search)
        return;
    // Begins from the defaults, so that fields not set below keep them. All must be filled in
    // before the search is constructed with them.
    settings = breeding::SearchSettings();
    settings.key = noteBox->value();
    settings.seconds = secondsBox->value();
    settings.maxCandidates = candidateBudget;
    settings.threads = SearchThreads();
    // A new seed for each search, so two runs on the same recording may find different voices.
    settings.seed = std::random_device()();
    const BreedingOptions* locks = &client.BreedingDefaults();
    // All three conditions are needed: there may have been no locks to offer, the window may be
    // gone, or the user may have cleared the box. Otherwise the client's defaults hold.
    if (lockWindow && keepLocksBox && keepLocksBox->isChecked())
        locks = &lockWindow->Document().population.options;
    settings.locks = locks->locks;
    settings.lockSource = locks->lockSource;
    settings.lockName = locks->lockName;
    // The target is shared, so the window opened later knows the key the user settled on, which
    // need not be the detected one.
    target->key = settings.key;

    for (QWidget* control : {static_cast<QWidget*>(noteBox), static_cast<QWidget*>(secondsBox),
                             static_cast<QWidget*>(startButton)})
        control->setEnabled(false);
    if (keepLocksBox)
        keepLocksBox->setEnabled(false);
    // Start is disabled from here on, so Enter goes to Cancel, which ends the search and keeps
    // what it found.
    cancelButton->setDefault(true);
    search = std::make_unique<breeding::SoundSearch>(target->samples, settings);
    search->Start();
    poll.start();
}

void OSoundSearchDialog::Poll() {
    if (!search)
        return;
    const breeding::SearchProgress progress = search->Progress();
    // The elapsed time may run past the limit before the search reports its end, hence the clamp.
    // The seconds come from a box starting at 1, so the divisor is not 0. With 15 of 60 seconds
    // gone the share is 0.25 and the bar stands at 250 of 1000.
    const double share = std::clamp(progress.elapsedSeconds / settings.seconds, 0.0, 1.0);
    progressBar->setValue(int(share * progressBar->maximum()));
    // A negative distance means that no voice has been found yet; the label and the button wait
    // for the first one.
    if (progress.bestDistance >= 0) {
        distanceLabel->setText(tr(BestDistanceText).arg(progress.bestDistance, 0, 'f', 2));
        playBestButton->setEnabled(true);
    }
    rateLabel->setText(tr("%1 voices tried, %2 a second")
                           .arg(progress.candidates)
                           .arg(progress.candidatesPerSecond, 0, 'f', 0));
    if (progress.finished || search->Finished())
        Finish();
}

void OSoundSearchDialog::PlayBest() {
    if (!search || client.midiOut.PortState() != OMidiOut::State::Open)
        return;
    const breeding::SearchProgress progress = search->Progress();
    // Keeps out the empty voice of a search that has found nothing. SetData below is given a bare
    // pointer without a length, so the size has to be checked here.
    if (progress.bestVoice.size() != VoiceLength())
        return;
    playedBest = progress.bestVoice;
    // Works on the dialog's own copy, so the search's voice keeps its transpose. For a recording
    // at key 69 and an audition at key 60 the shift is 9: a transpose of 24 becomes 33, and key 60
    // then sounds the recording's A3.
    ShiftTranspose(playedBest, settings.key - AuditionKey(), settings.locks);
    OChromosome best;
    best.SetData(playedBest.data());
    AuditionVoice(client.midiOut, best);
}

void OSoundSearchDialog::Finish() {
    // Both Poll and reject come here; the flag makes sure that the results are taken and the
    // dialog closed only once.
    if (ended)
        return;
    ended = true;
    poll.stop();
    // The order matters: the results are read only after the search has been told to stop and has
    // been waited for.
    search->Stop();
    search->Wait();
    found = search->Results();
    progressBar->setValue(progressBar->maximum());
    if (found.empty()) {
        QDialog::reject();
        return;
    }
    // A search cut short by Cancel also ends here when it found something, so the caller opens its
    // voices just as after a full run.
    accept();
}

void OSoundSearchDialog::reject() {
    // Before Start, or once Finish has run, this is an ordinary reject. While a search runs,
    // Finish decides between accepting and rejecting.
    if (search && !ended) {
        Finish();  // stopped; what it found is kept
        return;
    }
    QDialog::reject();
}

OChild* OpenSearchResult(OClient& client, const std::vector<breeding::FoundVoice>& found,
                         const breeding::SearchSettings& settings,
                         std::shared_ptr<OSoundTarget> target) {
    OPopulation population;
    population.options = client.BreedingDefaults();
    breeding::FillPopulation(found, target->name.toStdString(), settings, &population);
    population.generation = 0;
    // The same shift that Play best uses, so a voice heard in the dialog sounds at the same pitch
    // in the grid.
    const int shift = settings.key - AuditionKey();
    // Each found voice names the recording as where it came from ("Bred toward NAME").
    const Lineage foundLineage{VoiceOrigin::Match,
                               0,
                               {0, target->name.left(OChromosome::MaxNameLength).toStdString()},
                               {}};
    for (OChromosome& individual : population.individuals) {
        // Dead cells are passed over: neither their data nor their lineage is touched.
        if (individual.IsDead())
            continue;
        ShiftTranspose(individual.data, shift, population.options.locks);
        individual.lineage = foundLineage;
    }
    auto* child = InitChildWithPopulation(client, population);
    // The pointer is given away only here because the recording's name is read through it above.
    child->SetTarget(std::move(target));
    return child;
}

OChild* BreedTowardSoundFile(OClient& client, const QString& path) {
    match::SoundFile file = match::ReadSoundFile(path.toStdString());
    if (!file.Ok()) {
        // The reader's sentence names the file first ("PATH: is silent"); the box names it
        // above the reason, as Import does.
        std::string why = file.error;
        const std::string prefix = path.toStdString() + ": ";
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix. The path is cut off only where the message begins with it.
        if (why.rfind(prefix, 0) == 0)
            why.erase(0, prefix.size());
        QString reason = QString::fromStdString(why);
        // The silent case comes first and replaces whatever the reader wrote. Other reasons are
        // made into a sentence: "is too short" becomes "Is too short."
        if (file.fault == match::SoundFile::Fault::Silent)
            reason = QObject::tr("It is silent: there is nothing to breed toward.");
        else if (reason.isEmpty())
            reason = QObject::tr("It cannot be read.");
        else
            reason = reason.left(1).toUpper() + reason.mid(1) + (reason.endsWith('.') ? "" : ".");
        ShowError(client,
                  QObject::tr("Cannot breed toward \"%1\".\n%2").arg(ElidedPath(path), reason));
        return nullptr;
    }
    auto target = std::make_shared<OSoundTarget>();
    target->path = path;
    target->name = QFileInfo(path).completeBaseName();
    target->samples = std::move(file.samples);
    target->sampleRate = match::EngineRate;
    const fm::PitchEstimate pitch = fm::DetectPitch(target->samples, match::EngineRate);
    const int detected = pitch.NearestKey();
    // A missing pitch is not an error: the user is told, and the search dialog opens all the same
    // with C3 set.
    if (detected < 0) {
        QMessageBox box(QMessageBox::Information, QObject::tr(OSoundSearchDialog::Title),
                        QObject::tr("No steady pitch found in \"%1\".").arg(ElidedPath(path)),
                        QMessageBox::Ok, &client);
        box.setTextFormat(Qt::PlainText);
        box.setInformativeText(QObject::tr(
            "The search plays C3 (60). Set the note the recording plays if it has one."));
        box.exec();
    }
    // The recording's pictures, measured over its whole length.
    target->picture = std::make_shared<const OAuditionPicture>(OAuditionPicture::OfSamples(
        target->samples, double(target->samples.size()) / match::EngineRate));

    OSoundSearchDialog dialog(client, target, detected);
    if (dialog.exec() != QDialog::Accepted || dialog.Found().empty())
        return nullptr;
    // The settings come from the dialog as Start filled them, with the user's key. The target is
    // passed as a copy, since the message below still needs its name.
    OChild* child = OpenSearchResult(client, dialog.Found(), dialog.Settings(), target);
    if (OStatusBar* bar = client.StatusBar())
        bar->showMessage(
            dialog.Found().size() == 1
                ? QObject::tr("1 voice found for %1: T plays the recording").arg(target->name)
                : QObject::tr("%1 voices found for %2: T plays the recording")
                      .arg(dialog.Found().size())
                      .arg(target->name),
            5000);
    return child;
}

void CmBreedTowardSound(OClient& client) {
    QFileDialog dialog(&client, QObject::tr("Breed toward a sound"), QString(),
                       QObject::tr("Sound files (*.wav *.flac *.ogg *.oga);;WAV (*.wav);;"
                                   "FLAC (*.flac);;Ogg (*.ogg *.oga);;All files (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // ExistingFile allows a single choice, so the first entry is the whole selection.
    BreedTowardSoundFile(client, dialog.selectedFiles().constFirst());
}
