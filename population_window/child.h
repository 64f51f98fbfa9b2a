#pragma once
// The population window: an MDI child of the client that shows one population as a grid of
// 4 x 8 cells, keeps one of them current and sends the current voice to the instrument after
// every move, so that walking the grid auditions the voices. It carries out the population
// commands (kill, rename, evolve, locks, receive, send, the seven moves, save and save as) and
// keeps the status bar's generation, age and locks panes up to date while it is the active
// window. What it
// shows, the steps of its changes and the file are its document's (population_document.h).
//
// The window title is the document's: "Untitled" for a population without a file, else the
// path as the file dialog or the command line gave it.

#include <QMdiSubWindow>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app/child_window.h"
#include "app/command_target.h"
#include "genetics/population.h"
#include "population_window/bank_send_controller.h"
#include "population_window/command_queue.h"
#include "population_window/evolve_controller.h"
#include "population_window/grid_view.h"
#include "population_window/population_document.h"
#include "population_window/receive_controller.h"
#include "population_window/silence_check.h"
#include "population_window/sound_target.h"

class OClient;
class OMidiIn;
class OMidiOut;
class QImage;
class QUndoStack;

class OChild : public QMdiSubWindow, public OChildWindow {
    Q_OBJECT
public:
    static constexpr int ClientWidth = Grid::Width;  // the client area is the grid, pixels
    static constexpr int ClientHeight = Grid::Height;

    // A window for a new population when fileName is empty, else for the population in that
    // file. The file is read here; Loaded() and LoadError() tell whether that worked. The
    // ports are the client's and stay its own. Ends by sending individual 0 when it is
    // sendable (a new population sends nothing).
    OChild(OClient* parent, OMidiIn* midiIn, OMidiOut* midiOut, const QString& fileName);
    ~OChild() override;

    bool Loaded() const { return loadError.isEmpty(); }
    QString LoadError() const { return loadError; }  // why the file could not be used

    // The close query: true when the window may close. A modified population asks whether to
    // save it; after Yes only a save that succeeded lets the window close.
    bool CanClose() override;
    // Empties the status bar's panes when deactivated; when activated shows the generation,
    // then re-selects the current cell, which shows its age and sends its voice.
    void EvMDIActivate(bool activated) override;
    // "cell I, alive|dead, generation G" for the command trace.
    std::string TraceState() const override;
    // The current individual for the voice panel; none when it is dead.
    std::optional<OShownVoice> ShownVoice() const override;
    // The voice panel's edit of one byte of the current voice: one step "Edit OP2 OUT", which
    // a further edit of the same byte moments later joins; the cell drawn anew, the voice sent
    // again (the output port's queue keeps one audition waiting behind the one on the cable,
    // and a newer one takes its place, so a quick run of edits sends the last value without a
    // backlog). Ignored while the window is busy.
    void EditVoiceByte(std::uint16_t position, std::uint8_t value) override;
    // Several bytes as one step "Edit OP1 D1R, OP1 D1L", which a further edit of the same bytes
    // moments later joins. Nothing when one of them may not take its value.
    void EditVoiceBytes(const std::vector<OByteEdit>& edits) override;
    // The voice panel's lock mark: the locks with `part` set or cleared, kept to the current
    // voice's values as the Locks dialog's OK keeps them (SetLocks). Refused, with a message,
    // for a damaged current voice; nothing while the window is busy.
    void SetPartLocked(std::size_t part, bool locked) override;

    bool HandlesCommand(CommandId id) const override;
    // Runs the command's handler. A command that comes while a dialog is open (a remote-control
    // key; menus and keys cannot reach the window then) waits until it has closed.
    void DispatchCommand(CommandId id) override;

    // The only way the current individual changes: redraws the old cell in the normal and the
    // new one in the highlighted look at once, shows the new individual's age and sends it.
    void SelectCell(int newColumn, int newRow);
    void UpdateAgeDisplay();
    void UpdateGenerationDisplay();
    // The locks pane: "N locks" of the population's options, empty when none.
    void UpdateLocksDisplay();

    // A left click in the client area at (x, y): selects the cell under it; a click on the
    // grid's right or bottom border line, outside every cell, is ignored.
    void EvLButtonDown(int x, int y);

    // Command handlers.
    void CmKill();  // 202
    void CmDown();  // 1002
    // 204. The voices are bred on a copy of the population and heard on worker threads
    // (evolve_controller.h): the window is Busy until the copy is in, then shows it whole and
    // records the step "Evolve".
    void CmEvolve();
    // 206: the Locks dialog; OK locks the parts checked to the current voice's values, one
    // step. Refused, with a message, for a dead or a damaged current voice.
    void CmLocks();
    // The population's locks set to `locks`, the current voice their source: one step "Locks",
    // the locks pane and the panel shown anew.
    void SetLocks(const VoiceLocks& locks);
    void CmFileSave();    // 24333
    void CmFileSaveAs();  // 24334
    void CmHome();        // 1000
    void CmLeft();        // 1003
    void CmNext();        // 1005
    void CmPrevious();    // 1006
    void CmReceive();     // 201
    void CmRename();      // 203; refused, with a message, for a damaged voice a file held
    void CmRight();       // 1004
    void CmSend();        // 1007
    // 205, Space: the audition of the current voice again. The voice is sent once more; the
    // built-in synthesizer plays each voice it takes in.
    void CmPlay();
    // 207, H: the current voice held as A, for the whole program (OClient::HoldA), to compare
    // against. A dead voice that is not sendable is not held.
    void CmHoldA();
    // The compare key held down: A is sent and the status bar says "Playing A: NAME"; let go,
    // the current voice is sent again. Neither touches the population or the undo steps.
    // Nothing while the window is busy.
    void StartCompare();
    void EndCompare();
    bool Comparing() const { return comparing; }
    static constexpr const char* HeldAText = "Held as A: %1";
    static constexpr const char* PlayingAText = "Playing A: %1";
    static constexpr const char* NothingHeldText = "No voice held as A: H holds the current one";
    // "Silent voice" in the status bar while the current voice gives no sound at the audition
    // note (nothing in the audible band reaches -40 dBFS: fm::NoteAnalysis::Silent); cleared
    // when the next one does.
    void UpdateSilentVoiceDisplay();
    // Has the analyses of all sendable voices made ahead, the current one first, whenever the
    // population is made, opened, evolved, received, imported or restored by undo.
    void PrefetchAnalyses();
    static constexpr const char* SilentVoiceText = "Silent voice";
    // Save As onto a file that another window holds.
    static constexpr const char* OpenElsewhereText =
        "Another window holds this file: save there, or close that window first.";
    void CmUp();    // 1001
    void CmUndo();  // 24321
    void CmRedo();  // 24320

    // Receive runs while the window goes on (receive_controller.h): a wait cursor and
    // "Receiving voice..." in the status bar until the voice is in (one undo step, recorded
    // then), the receive has failed (the error message) or Escape has cancelled it (nothing
    // changes). Commands that come meanwhile run afterwards, in order.
    bool Receiving() const { return receiver.Receiving(); }
    void CancelReceive() { receiver.Cancel(); }
    // Send bank runs the same way (bank_send_controller.h), until the bank is done and its
    // settle time has passed. Escape takes back a bank still waiting behind other sends; one
    // on the cable goes on.
    bool SendingBank() const { return bankSender.SendingBank(); }
    void CancelSendBank() { bankSender.Cancel(); }
    // Evolve runs the same way while its voices are heard, until the bred population is in
    // (one step, recorded then).
    bool Evolving() const { return evolver.Running(); }
    // Receiving, sending the bank or evolving: commands wait, clicks on the grid are ignored.
    bool Busy() const { return Receiving() || SendingBank() || Evolving(); }
    bool Settling() const override { return Evolving(); }

    // Genetics setup's OK: the options of the population as one step "Genetics setup"; none
    // when they stay as they were. While an evolve runs they are taken once it has ended.
    void ApplyGeneticsSetup(const BreedingOptions& defaults) override;

    // Undo and redo. Every change of the population is one step of the document's stack;
    // undoing and redoing restore the population and the current cell exactly, draw all cells
    // anew, show the generation and select that cell, which sends its voice.
    QUndoStack& UndoStack() const { return document.UndoStack(); }
    // The menu text of Undo and Redo, naming the step ("&Undo Evolve\tCtrl+Z"); empty for
    // the other commands.
    QString CommandText(CommandId id) const override;

    // System-exclusive files and banks.
    void CmExportVoice();  // 24391; refused, with a message, for a damaged voice
    void CmExportBank();   // 24392
    void CmSendBank();     // 210

    // An imported voice (a 208-byte block) into the current cell: alive, age 0, named after its
    // name field, with `lineage`, sent to the instrument; one step `stepText`, so the
    // population is modified.
    void ReplaceCurrentVoice(const std::uint8_t* block, const Lineage& lineage,
                             const QString& stepText = QStringLiteral("Import"));
    // For a new window: the document's LoadVoices, the grid drawn anew; `record`: each voice
    // recorded in the archive too.
    void LoadVoices(const std::vector<std::vector<std::uint8_t>>& voices,
                    const std::vector<Lineage>& lineages = {}, bool record = false);

    // The archive (OClient::VoiceArchive): `individual` recorded as heard now, with this
    // window's file and generation. Nothing without an archive.
    void RecordVoice(const OChromosome& individual) const;
    // 208, F: the current voice marked a favourite in the archive (recorded first, when it is
    // not there yet); the status bar says so, or why not.
    void CmFavourite();
    static constexpr const char* FavouriteText = "Marked as favourite: %1";
    static constexpr const char* NoArchiveText = "No history to mark the voice in";
    // An edit run's voice is recorded once the edits pause this long (and when the window
    // leaves the cell or closes), not at every step of a drag.
    static constexpr int EditRecordDelayMs = 500;
    // For a new window: the population as it is (modified), the grid drawn anew.
    void LoadPopulation(const OPopulation& population);

    // The recording the population was bred toward, kept with the window (nullptr: none). T
    // plays it; the voice panel shows its pictures beside the current voice's audition.
    void SetTarget(std::shared_ptr<const OSoundTarget> recording);
    const std::shared_ptr<const OSoundTarget>& Target() const { return target; }
    // 209, T: the recording played through the built-in synthesizer's audio output, beside
    // the voices ("Playing the target: NAME"), as loud as the auditions when they play at an
    // even loudness; the next voice heard cuts it short. Handled
    // while the window has a recording. Without an audio output the status bar says why.
    void CmPlayTarget();
    static constexpr const char* PlayingTargetText = "Playing the target: %1";
    static constexpr const char* TargetUnheardText = "The target cannot be played: %1";
    std::vector<std::uint8_t> BankDump(std::uint8_t device = 0) const {
        return document.BankDump(device);
    }

    // Save and Save As; true when the population stands in its file. A save that fails says
    // why and leaves the file name, the title and the modified state as they were.
    bool Save();
    bool SaveAs();

    OPopulationDocument& Document() { return document; }
    const OPopulationDocument& Document() const { return document; }
    OChromosome& Current() { return document.Current(); }
    std::size_t CurrentIndex() const { return document.CurrentIndex(); }
    QString FileName() const { return windowTitle(); }
    const QImage& ClientImage() const;  // the client area's pixels as last drawn
    OGridView* GridView() const { return grid; }
    void SetZoom(int percent) override;  // the grid at that zoom, the window fitted round it

    OMidiIn* midiIn = nullptr;    // the program's input port; the client's
    OMidiOut* midiOut = nullptr;  // the program's output port; the client's

    static constexpr const char* FileFilter = "Mutara Files (*.mtr)";
    static constexpr const char* DefaultSuffix = "mtr";
    static constexpr const char* SysExFilter = "System exclusive (*.syx)";
    static constexpr const char* SysExSuffix = "syx";
    static constexpr const char* SendBankQuestion =
        "Replace the instrument's 32 internal voices with this population?";

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // The compare key, from the grid or the window itself; its auto-repeat is left out.
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // Whether the current voice can give the locks their values; if not, says why.
    bool CanLockCurrent();
    void InvalidateGrid();             // the whole client area is drawn anew by the next paint
    void StopCompare();                // the compare over, without sending the current voice
    void FitGrid();                    // the frame's fixed size round the grid, as it is now
    bool SaveTo(const QString& path);  // the document saved, or why not shown
    // The save dialog for a .syx file; empty when cancelled.
    QString AskExportPath(const QString& title, const QString& suggestedName);
    void ShowStatus(const QString& text);
    // The received voice into individual `target` as one step.
    void TakeReceivedVoice(std::size_t target, const std::uint8_t* block);
    // Evolves the population (evolve_controller.h); once the bred copy is in, records the step
    // `text` that began at `before`.
    void StartEvolve(const QString& text, std::shared_ptr<const OPopulationState> before);

    static const std::span<const OCommandEntry<OChild>> CommandTable;

    OPopulationDocument document;  // the population, its cell, its steps and its file
    OClient* client;               // the MDI client; its status bar shows the panes
    OGridView* grid;               // the client area, which draws the grid
    QString loadError;             // why the file given at construction could not be used
    QString sendRefusal;           // the status bar's text when a damaged voice was last not sent
    bool initialSendPending = false;              // the construction's send has not been made yet
    bool comparing = false;                       // the compare key is down, A is heard
    OReceiveController receiver;                  // Receive, while it runs
    OBankSendController bankSender;               // Send bank, while it runs
    OEvolveController evolver;                    // Evolve, while its voices are heard
    std::optional<BreedingOptions> pendingSetup;  // Genetics setup's options, after the evolve
    std::shared_ptr<const OSoundTarget> target;   // the recording bred toward, if any

    OCommandQueue commands;  // the commands that wait for a dialog or the busy end

    // The edit run's voice recorded now, when one waits; true when it is the voice `heard`.
    bool RecordPendingEdit(const OChromosome* heard = nullptr);
    QTimer editRecordTimer;  // runs while an edit run's voice waits to be recorded
    // The edit run's voice as it stands after its last edit, kept apart from the population so
    // that an undo, an evolve or a receive meanwhile cannot lose it; and its individual.
    std::optional<OChromosome> pendingEdit;
    std::size_t editedIndex = 0;
    bool inEdit = false;  // EditVoiceByte's own send: not recorded at once
};
