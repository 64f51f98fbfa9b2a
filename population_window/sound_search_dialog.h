#pragma once
// File → Breed toward a sound: a recording chosen in a file dialog (WAV, FLAC, Ogg) and read,
// its note detected; then the search dialog, which shows the recording's name and note (the
// note editable, the detected one by default) and the seconds the search may take (60 by
// default). Start runs the search (breeding/sound_search.h) on threads of its own; a timer
// polls its progress a few times a second for the progress bar over the time and "Best
// distance: N", and "Play best" sends the best voice so far to the output the grid plays
// through. When the time is up, or on Cancel while it runs, the search stops and its 32 best
// voices that differ from each other open as a new population window at generation 0, named
// after the recording and their rank, which keeps the recording (T plays it). Cancel before
// anything was found opens nothing.
//
// The search keeps the locks of the active population window when it has any and the box
// offering them is checked; else the settings' defaults. The voices are transposed, where
// their transpose allows and it is not locked, so that the audition's key plays the
// recording's note: walking the grid and T then sound at the same pitch.

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "breeding/sound_search.h"
#include "population_window/sound_target.h"

class OChild;
class OClient;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

class OSoundSearchDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* Title = "Breed toward a sound";
    static constexpr const char* BestDistanceText = "Best distance: %1";
    static constexpr const char* NothingYetText = "Best distance: none yet";
    // `detectedKey`: the note found in the recording, -1 when none was.
    OSoundSearchDialog(OClient& client, std::shared_ptr<OSoundTarget> target, int detectedKey);
    ~OSoundSearchDialog() override;

    // Start: the settings taken from the controls, the search started; the controls but
    // Cancel and Play best are fixed while it runs.
    void Start();
    bool Running() const { return search != nullptr && !ended; }
    // Cancel, Escape and the close box: a running search is stopped and what it found kept
    // (the dialog accepted when it found anything); else the dialog is rejected.
    void reject() override;
    // The best voice so far to the output; nothing before one was found.
    void PlayBest();

    // What the search found, best first, once the dialog has been accepted.
    const std::vector<breeding::FoundVoice>& Found() const { return found; }
    const breeding::SearchSettings& Settings() const { return settings; }
    std::shared_ptr<OSoundTarget> Target() const { return target; }
    // What Play best sent last (at the audition's key); empty before it was pressed.
    const std::vector<std::uint8_t>& PlayedBest() const { return playedBest; }

    // At most this many voices tried (0: no bound but the time). A test sets it, so that what
    // is found does not depend on how busy the machine is.
    std::uint64_t candidateBudget = 0;

    QLabel* nameLabel;            // "name": the recording's name
    QSpinBox* noteBox;            // "note": MIDI key, shown as its name
    QLabel* detectedLabel;        // "detected": the note found, or that none was
    QSpinBox* secondsBox;         // "seconds"
    QCheckBox* keepLocksBox;      // "keepLocks": the active window's locks; nullptr without any
    QProgressBar* progressBar;    // "progress": over the seconds
    QLabel* distanceLabel;        // "distance": "Best distance: N"
    QLabel* rateLabel;            // "rate": voices tried, per second
    QPushButton* startButton;     // "start"
    QPushButton* playBestButton;  // "playBest"
    QPushButton* cancelButton;    // "2"

private:
    void Poll();
    void Finish();  // the search has ended: its results taken, the dialog closed

    OClient& client;
    std::shared_ptr<OSoundTarget> target;
    QPointer<OChild> lockWindow;  // the active window whose locks are offered
    breeding::SearchSettings settings;
    std::unique_ptr<breeding::SoundSearch> search;
    std::vector<breeding::FoundVoice> found;
    std::vector<std::uint8_t> playedBest;  // the voice Play best sent last
    QTimer poll;
    bool ended = false;
};

// The whole command after its file dialog: reads `path`, reports a file that cannot be used in
// a message box, runs the search dialog and opens what it found. The new window, or nullptr.
OChild* BreedTowardSoundFile(OClient& client, const QString& path);
// 24393: the file dialog, then BreedTowardSoundFile.
void CmBreedTowardSound(OClient& client);

// The found voices as a new population window at generation 0, keeping `target`.
OChild* OpenSearchResult(OClient& client, const std::vector<breeding::FoundVoice>& found,
                         const breeding::SearchSettings& settings,
                         std::shared_ptr<OSoundTarget> target);

// Each voice's transpose moved by `semitones` where it stays within its range and the
// transpose is not locked; the voices then sound at key K as they did at K + semitones.
void ShiftTranspose(std::vector<std::uint8_t>& voice, int semitones, const VoiceLocks& locks);
