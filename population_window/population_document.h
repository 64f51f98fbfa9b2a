#pragma once
// The document of a population window: what the window shows and the user saves, apart from
// how it is shown. The window asks the user (file dialogs, message boxes) and draws; the
// document holds the state and does the files.
//
//   population    the 32 individuals and the generation
//   column, row   the current cell, 0-3 and 0-7; the window's SelectCell moves it
//   undo stack    every change of the population as one step, at most UndoLimit
//   file name     the path as the file dialog or the command line gave it; empty: no file yet
//   modified      the stack away from the state last saved or loaded; a population that no
//                 file holds (voices imported or received as a new population) stays modified
//                 whatever is undone, until it is saved
//
// "Modified" has one source, the stack's clean state: a step makes the document modified, an
// undo or redo back to the saved state unmodified again, a save makes the state it stands at
// the saved one. A step pushed over a saved state that the stack can no longer reach leaves the
// document modified for good.

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "genetics/population.h"

class QUndoStack;
struct OPopulationState;

class OPopulationDocument : public QObject {
    Q_OBJECT
public:
    static constexpr int UndoLimit = 100;  // steps kept; the oldest is forgotten first
    static constexpr const char* UntitledTitle = "Untitled";

    OPopulationDocument();
    ~OPopulationDocument() override;

    // Files. Each returns an empty string when it worked, else why, for the message box.
    //   Load         a fresh document takes the population in the file, which becomes its
    //                file; unmodified. The damaged voices of the file come in dead, their bytes
    //                as the file holds them (DamagedOnLoad)
    //   Save         the population into `path` (the old file whole until the new one is), which
    //                becomes its file and goes to the front of File → Recent; unmodified. A save
    //                that fails changes nothing. A damaged voice is written only as the file it
    //                was loaded from held it, byte for byte, in a dead individual at its place:
    //                any other is refused (naming it), as a voice that Open would not give back
    //   ExportVoice  the current individual as one voice dump (four messages); refused for a
    //                damaged voice
    //   ExportBank   the population as one bank dump, device byte 0, dead individuals as
    //                they are, a damaged voice as an empty slot (the minimum voice)
    QString Load(const QString& fileName);
    QString Save(const QString& path);
    QString ExportVoice(const QString& path) const;
    QString ExportBank(const QString& path) const;

    // The voices that the loaded file held damaged (population.h), in the order of the
    // individuals; empty for a population of no file or of a file without one.
    const std::vector<DamagedVoice>& DamagedOnLoad() const { return damagedOnLoad; }
    // The message that says so: a line naming them ("2 voices in "FILE" are damaged and were
    // not opened: 6 "Glass", 9 "Organ"."), what becomes of them, and each one's fault.
    struct DamagedVoicesMessage {
        QString text, informative, details;
    };
    DamagedVoicesMessage DamagedOnLoadMessage() const;
    // Whether individual i's voice block is damaged (not four well-formed dumps), and why.
    VoiceBlockCheck CheckVoice(std::size_t i) const;
    // "Individual 6 of 32, "NAME", has a damaged voice: message 4, byte 85: ...".
    QString DamagedVoiceText(std::size_t i, const VoiceBlockCheck& check) const;
    // The file names the export dialogs suggest: the current voice's name without its trailing
    // spaces ("voice" when empty), the population file's base name ("bank" without a file).
    QString VoiceExportName() const;
    QString BankExportName() const;

    bool HasFileName() const { return !fileName.isEmpty(); }
    const QString& FileName() const { return fileName; }
    QString Title() const;                  // the file name, or "Untitled" ("Untitled N") without
    void SetFileName(const QString& path);  // the title follows (TitleChanged)
    // Which of the windows without a file it is: 1 is "Untitled", N > 1 "Untitled N", so that
    // several can be told apart in the Window menu.
    int UntitledNumber() const { return untitledNumber; }
    void SetUntitledNumber(int number);

    bool Modified() const;
    // false: the state it stands at is the saved one. true: no state of the stack is (the
    // population has no file yet).
    void SetModified(bool modified);

    OChromosome& Current() { return population.individuals[CurrentIndex()]; }
    const OChromosome& Current() const { return population.individuals[CurrentIndex()]; }
    std::size_t CurrentIndex() const { return static_cast<std::size_t>(row * 4 + column); }
    int DeadCount() const;
    // The population as one bank dump (4104 bytes), device byte n; dead individuals as they are,
    // a damaged voice (one a file held) as an empty slot: it never goes out.
    std::vector<std::uint8_t> BankDump(std::uint8_t device = 0) const;

    // Individuals 0, 1, ... take the voices (at most 32), alive with age 0, each the lineage of
    // the same place in `lineages` (unknown where it has none); the places beyond stay empty.
    // Modified: no file holds them.
    void LoadVoices(const std::vector<std::vector<std::uint8_t>>& voices,
                    const std::vector<Lineage>& lineages = {});

    // Steps. A change is made by the window, between the two calls: Snapshot right before it,
    // RecordStep once it is complete (the current voice sent, which fixes its checksums).
    QUndoStack& UndoStack() const { return *undoStack; }
    std::shared_ptr<const OPopulationState> Snapshot() const;
    // A step with a merge key (undo_step.h) joins the step before it of the same key, when that
    // one was recorded moments ago.
    void RecordStep(const QString& text, std::shared_ptr<const OPopulationState> before,
                    int mergeKey = -1);
    // Undo and redo: `state` put into the population, then Restored with its cell, for the
    // window to draw the grid anew and select the cell (the cell moves there only then).
    void Restore(const OPopulationState& state);

    OPopulation population;   // the population shown, owned
    std::int16_t column = 0;  // column of the current individual, 0-3
    std::int16_t row = 0;     // row of the current individual, 0-7

signals:
    void Restored(int column, int row);
    void TitleChanged(const QString& title);

private:
    QString SaveRefusal() const;  // why the population cannot be saved as it stands; empty: it can

    QString fileName;                         // the population's file; empty: none yet
    int untitledNumber = 1;                   // "Untitled N" while it has no file
    QUndoStack* undoStack;                    // the steps; a child object
    std::vector<DamagedVoice> damagedOnLoad;  // what Load found damaged
    // Each individual's voice block as the loaded file held it damaged; empty for the others.
    std::array<std::vector<std::uint8_t>, OPopulation::Size> damagedBlocks;
};
